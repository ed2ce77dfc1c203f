import { BrowserRouter, Route, Routes } from 'react-router';
import { ProjectListPage } from '../projects/ProjectListPage';

/**
 * Every path renders the same page for now; the catch-all keeps deep routes
 * (such as /docs/guide/intro.md) working after a reload.
 */
export function App() {
  return (
    <BrowserRouter>
      <Routes>
        <Route path="*" element={<ProjectListPage />} />
      </Routes>
    </BrowserRouter>
  );
}
