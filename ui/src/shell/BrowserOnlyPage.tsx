/** Stands in for the screens that only the browser dashboard offers. */
export function BrowserOnlyPage() {
  return (
    <section className="glass-panel page-placeholder">
      <h1 className="page-placeholder-title">Browser dashboard</h1>
      <p className="page-placeholder-text">This screen is part of the browser dashboard.</p>
    </section>
  );
}
