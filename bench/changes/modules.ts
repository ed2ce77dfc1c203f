// What bench/changes/diff.mjs times, gathered into one module for the build.
export { countChanges, diffLines } from '../../ui/src/changes/lineDiff';
export { diffBlocks } from '../../ui/src/changes/blocks';
export { mergeThree } from '../../ui/src/changes/merge';
