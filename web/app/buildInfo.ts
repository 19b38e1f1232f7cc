// What the hosting pipeline stamped into this build. Vite exposes VITE_-prefixed environment
// values at build time; a local or shipped build sets none, so every field reads as empty.

export interface BuildInfo {
  commit: string;
  /** The hosting pipeline's build number. */
  job: string;
  appId: string;
  branch: string;
}

export const REPOSITORY_URL_SETTING = 'VITE_SOURCE_REPOSITORY_URL';

function setting(name: string): string {
  const value: unknown = import.meta.env[name];
  return typeof value === 'string' ? value : '';
}

export function buildInfoFromEnv(): BuildInfo {
  return {
    commit: setting('VITE_BUILD_COMMIT'),
    job: setting('VITE_BUILD_JOB'),
    appId: setting('VITE_BUILD_APP_ID'),
    branch: setting('VITE_BUILD_BRANCH'),
  };
}

export function sourceRepositoryUrl(): string {
  return setting(REPOSITORY_URL_SETTING).replace(/\/+$/, '');
}

export interface BuildFooterFacts {
  short: string;
  /** The full commit, when one was recorded. */
  commit?: string;
  commitUrl?: string;
  job?: string;
  branch: string;
}

const COMMIT = /^[0-9a-f]{7,40}$/i;

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

/** What the footer shows for the given build information (any non-text field counts as empty). */
export function buildFooterFacts(info: Partial<Record<keyof BuildInfo, unknown>>, repositoryUrl: string): BuildFooterFacts {
  const commit = text(info.commit).trim();
  const job = text(info.job).trim();
  const branch = text(info.branch).trim() || 'dev';
  const facts: BuildFooterFacts = COMMIT.test(commit)
    ? { short: commit.slice(0, 7), commit, commitUrl: `${repositoryUrl}/commit/${commit}`, branch }
    : { short: 'local', branch };
  if (job !== '') facts.job = job;
  return facts;
}
