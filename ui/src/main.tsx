import '@fontsource/syne/400.css';
import '@fontsource/syne/500.css';
import '@fontsource/syne/600.css';
import '@fontsource/syne/700.css';
import '@fontsource/syne/800.css';
import '@fontsource/jetbrains-mono/400.css';
import '@fontsource/jetbrains-mono/500.css';
import '@fontsource/jetbrains-mono/600.css';
import './shell/theme.css';
import './shell/app.css';
import './projects/projects.css';

import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { loadRenderingPipeline } from './markdown';

// The start-up benchmark reads where the first chunk's evaluation ended.
performance.mark('scrivlet-script-evaluated');

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);

// The document renderer is not needed to paint the first screen: it is
// fetched once that is painted, while the host is still reading the first
// document (a document view that comes first asks for it itself).
{
  let asked = false;
  const load = () => {
    if (asked) return;
    asked = true;
    paints.disconnect();
    loadRenderingPipeline().catch(() => {
      // The document view asks again and reports the failure.
    });
  };
  const paints = new PerformanceObserver(load);
  paints.observe({ type: 'paint', buffered: true });
  setTimeout(load, 1000);
}

// End-to-end tests and benchmarks drive the document view on a stage of its
// own; an ordinary start never loads it.
if (navigator.webdriver) {
  void import('./markdown/view/testHarness');
  void import('./code/testHarness');
}
