// What the opening benchmarks run in the page (each function is sent to it
// whole, so it uses nothing from outside itself).

// Clicks the tree row of `path`; answers the ms to the first frame that shows
// a sign of the change (a visible loading sign or the new heading), to the
// first frame with the new document's heading, and the longest gap between
// frames meanwhile.
export function clickToPaint(path, heading) {
  return new Promise((resolve, reject) => {
    const row = document.querySelector(`[data-file-path="${CSS.escape(path)}"]`);
    if (!row) return reject(new Error(`no tree row for ${path}`));
    const t0 = performance.now();
    let feedback = null;
    let last = t0;
    let gap = 0;
    row.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 0 }));
    const check = () => {
      const now = performance.now();
      gap = Math.max(gap, now - last);
      last = now;
      const h1 = document.querySelector(".markdown-reading-document h1");
      const done = h1?.textContent === heading;
      const spinner = document.querySelector(".markdown-main-column .markdown-spinner");
      if (feedback === null && (done || (spinner && getComputedStyle(spinner).visibility === "visible")))
        feedback = now - t0;
      if (done) resolve({ feedbackMs: feedback, paintMs: now - t0, gapMs: gap });
      else requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
  });
}
