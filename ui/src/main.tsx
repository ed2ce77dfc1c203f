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

// The start-up benchmark reads where the first chunk's evaluation ended.
performance.mark('scrivlet-script-evaluated');

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);

// End-to-end tests and benchmarks drive the document view on a stage of its
// own; an ordinary start never loads it.
if (navigator.webdriver) {
  void import('./markdown/view/testHarness');
  void import('./code/testHarness');
}
