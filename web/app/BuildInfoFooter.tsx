import { buildFooterFacts, buildInfoFromEnv, sourceRepositoryUrl, type BuildInfo } from './buildInfo';

export interface BuildInfoFooterProps {
  audience?: 'staff' | 'public';
  /** Defaults to what this build was stamped with. */
  buildInfo?: Partial<BuildInfo>;
  repositoryUrl?: string;
}

export function BuildInfoFooter({ audience = 'staff', buildInfo, repositoryUrl }: BuildInfoFooterProps) {
  // the public never sees which build serves them
  if (audience === 'public') return null;
  const facts = buildFooterFacts(buildInfo ?? buildInfoFromEnv(), repositoryUrl ?? sourceRepositoryUrl());
  return (
    <footer className="build-foot mono" aria-label="Build information">
      {facts.commitUrl !== undefined ? (
        <a href={facts.commitUrl} target="_blank" rel="noopener noreferrer" title={`Commit ${facts.commit ?? ''}`}>
          {facts.short}
        </a>
      ) : (
        <span title="Local / unbuilt — no commit recorded">{facts.short}</span>
      )}
      {facts.job !== undefined && <span title="Amplify build number">build {facts.job}</span>}
      <span title="Deployed branch">{facts.branch}</span>
    </footer>
  );
}
