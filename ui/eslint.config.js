import js from '@eslint/js';
import { defineConfig } from 'eslint/config';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

export default defineConfig(
  // e2e/ belongs to the end-to-end suite of the real app, which has its own style.
  { ignores: ['dist/', 'node_modules/', 'e2e/'] },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    files: ['src/**/*.{ts,tsx}'],
    languageOptions: { globals: globals.browser },
  },
  {
    files: ['*.{js,ts}'],
    languageOptions: { globals: globals.node },
  },
  {
    files: ['src/**/*.tsx', 'src/**/use*.ts'],
    ...reactHooks.configs.flat.recommended,
  },

  // Module boundaries. The host is reached through src/bridge/ alone, so that
  // the desktop and the browser settings differ in one place only.
  {
    files: ['src/**/*.{ts,tsx}'],
    ignores: ['src/bridge/**'],
    rules: {
      'no-restricted-syntax': [
        'error',
        {
          selector: 'Identifier[name="__scrivlet"]',
          message: 'Only src/bridge/ talks to the host; use its helpers.',
        },
        {
          selector: 'Literal[value="__scrivlet"]',
          message: 'Only src/bridge/ talks to the host; use its helpers.',
        },
      ],
    },
  },
  {
    // Rendering is reused by the export and must not depend on the workspace.
    files: ['src/markdown/**/*.{ts,tsx}'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              regex: '^(\\.\\./)+(src/)?docs(/|$)',
              message: 'src/markdown/ must not import src/docs/.',
            },
          ],
        },
      ],
    },
  },
  {
    // Workers run in their own global scope: nothing from the page may leak in.
    files: ['src/workers/**/*.ts'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          paths: [
            { name: 'react', message: 'Workers import nothing from the page.' },
            { name: 'react-dom', message: 'Workers import nothing from the page.' },
            { name: 'react-router', message: 'Workers import nothing from the page.' },
          ],
          patterns: [
            {
              // Except the Markdown parse, written for the parse worker: pure,
              // no DOM; and types, which leave nothing in the build.
              regex: '^\\.\\./(?!markdown/markdownToHtml$)',
              allowTypeImports: true,
              message:
                'Workers import nothing from the page; keep shared computation in src/workers/.',
            },
          ],
        },
      ],
    },
  },
);
