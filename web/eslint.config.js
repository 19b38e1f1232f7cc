// Lint for the front end, its tests and benches, and the repository's node scripts. No
// type-aware rules: tsc already checks the types, and this runs in every CI run.
import js from '@eslint/js';
import { defineConfig } from 'eslint/config';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

export default defineConfig(
  {
    ignores: [
      '**/node_modules/',
      'build/',
      'web/dist/',
      'web/test-results/',
      'web/tests/browser/dist/',
      'web/data/models.generated.ts',
      'shell/tests/unit/fixtures/',
    ],
  },
  // a disable comment names a rule that is on and is needed where it stands
  { linterOptions: { reportUnusedDisableDirectives: 'error' } },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    rules: {
      // a leading underscore names what is there only to be left out (a rest sibling, an unused parameter)
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_', ignoreRestSiblings: true }],
      '@typescript-eslint/no-unused-expressions': ['error', { allowShortCircuit: true, allowTernary: true }],
      // a handler that clears a timer set after it is declared reads it first
      'prefer-const': ['error', { ignoreReadBeforeAssign: true }],
    },
  },
  {
    files: ['**/*.{ts,tsx}'],
    plugins: { 'react-hooks': reactHooks },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
    },
  },
  { files: ['**/*.{mjs,js}'], languageOptions: { globals: { ...globals.node } } },
  // scripts the shell injects into its pages
  { files: ['shell/src/**/*.js'], languageOptions: { globals: { ...globals.browser } } },
);
