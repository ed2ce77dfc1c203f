"""The random folder tree the generated benchmark trees share: folders hang
off random earlier folders (shallow ones more often, at most 12 deep), so
depth and fan-out look like a large source tree. The same random sequence
gives the same tree."""
import os


def random_folders(root, count, words, rng):
    """Makes `count` folders under root; returns (folders, depths), root first."""
    os.makedirs(root, exist_ok=True)
    folders = [root]
    depth = [0]
    while len(folders) < count + 1:
        # Prefer shallow parents, but let some chains grow deep.
        i = min(rng.randrange(len(folders)) for _ in range(2))
        if depth[i] >= 12:
            continue
        path = os.path.join(folders[i], "%s_%d" % (rng.choice(words), len(folders)))
        os.mkdir(path)
        folders.append(path)
        depth.append(depth[i] + 1)
    return folders, depth
