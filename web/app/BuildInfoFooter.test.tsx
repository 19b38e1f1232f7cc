import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { buildFooterFacts, buildInfoFromEnv } from './buildInfo';
import { BuildInfoFooter } from './BuildInfoFooter';

const REPO = 'https://git.example.org/ledgrove/desk';
const FULL = 'ABCDEF0123456789ABCDEF0123456789ABCDEF01';

describe('buildFooterFacts', () => {
  it.each<[string, Record<string, unknown>, object]>([
    ['an upper-case 40-digit commit links to its page', { commit: FULL }, { short: 'ABCDEF0', commitUrl: `${REPO}/commit/${FULL}` }],
    ['a 7-digit commit is enough, after trimming', { commit: ' abc1234 ' }, { short: 'abc1234', commit: 'abc1234' }],
    ['6 hex digits are not a commit', { commit: 'abc123' }, { short: 'local' }],
    ['41 digits are not a commit', { commit: `${FULL}a` }, { short: 'local' }],
    ['a non-hex commit is not a commit', { commit: 'release-7' }, { short: 'local' }],
    ['a non-text commit is ignored', { commit: 1234567 }, { short: 'local' }],
    ['an empty branch reads dev', { branch: '  ' }, { branch: 'dev' }],
    ['the branch is trimmed', { branch: ' main ' }, { branch: 'main' }],
    ['a build number is kept', { job: '42' }, { job: '42' }],
  ])('%s', (_name, info, expected) => {
    expect(buildFooterFacts(info, REPO)).toMatchObject(expected);
  });

  it.each(['', '  ', 7])('a build number of %j shows no build line and no link without a commit', (job) => {
    const facts = buildFooterFacts({ job }, REPO);
    expect(facts).not.toHaveProperty('job');
    expect(facts).not.toHaveProperty('commitUrl');
  });

  it('the build as stamped here carries no commit', () => {
    expect(buildFooterFacts(buildInfoFromEnv(), REPO)).toMatchObject({ short: 'local', branch: 'dev' });
  });
});

describe('BuildInfoFooter', () => {
  it('renders nothing for the public', () => {
    const { container } = render(<BuildInfoFooter audience="public" buildInfo={{ commit: FULL }} />);
    expect(container.innerHTML).toBe('');
  });

  it('links the short commit in a new window without opener or referrer, then build and branch', () => {
    render(<BuildInfoFooter buildInfo={{ commit: FULL, job: '118', branch: 'main', appId: 'd1x' }} repositoryUrl={REPO} />);
    const footer = screen.getByRole('contentinfo', { name: 'Build information' });
    expect(footer.className).toBe('build-foot mono');
    const link = screen.getByRole('link', { name: 'ABCDEF0' });
    expect([link.getAttribute('href'), link.getAttribute('target'), link.getAttribute('rel'), link.title]).toEqual([
      `${REPO}/commit/${FULL}`,
      '_blank',
      'noopener noreferrer',
      `Commit ${FULL}`,
    ]);
    expect([...footer.children].map((c) => [c.textContent, c.getAttribute('title')])).toEqual([
      ['ABCDEF0', `Commit ${FULL}`],
      ['build 118', 'Amplify build number'],
      ['main', 'Deployed branch'],
    ]);
    expect(footer.textContent).not.toContain('d1x');
  });

  it('an unbuilt copy says "local" with no link', () => {
    render(<BuildInfoFooter buildInfo={{ commit: 'abc123' }} repositoryUrl={REPO} />);
    expect(screen.queryByRole('link')).toBeNull();
    expect(screen.getByText('local').title).toBe('Local / unbuilt — no commit recorded');
    expect(screen.getByTitle('Deployed branch').textContent).toBe('dev');
  });
});
