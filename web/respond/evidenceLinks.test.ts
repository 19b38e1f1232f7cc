import { describe, expect, it } from 'vitest';
import { validateEvidenceLink, type EvidenceLinkInput } from './evidenceLinks';

const reasons = (input: EvidenceLinkInput) => {
  const r = validateEvidenceLink(input);
  return r.ok ? [] : r.errors.map((e) => e.reason);
};

describe('validateEvidenceLink', () => {
  it.each<[string, EvidenceLinkInput, string[]]>([
    ['an axon link on its own host', { provider: 'axon', deepLink: 'https://town.evidence.com/axon/evidence/123' }, []],
    ['an upper-case host is compared lower-cased', { provider: 'axon', deepLink: 'https://TOWN.Evidence.COM/case/9' }, []],
    [
      'an axon link elsewhere',
      { provider: 'axon', deepLink: 'https://evidence.com.evil.example/x' },
      ['link host "evidence.com.evil.example" is not a Axon Evidence (Evidence.com) host (evidence.com, axon.com)'],
    ],
    [
      'a look-alike host that only ends in the same letters',
      { provider: 'getac', deepLink: 'https://notgetac.com/x' },
      ['link host "notgetac.com" is not a Getac Enterprise (DEMS) host (getac.com, getacvideo.com)'],
    ],
    ['an other link on any host', { provider: 'other', deepLink: 'https://contoso.sharepoint.com/:b:/s/x' }, []],
    [
      "a site's root with no ids",
      { provider: 'other', deepLink: 'https://example.org/' },
      ['a reference needs a case id, an evidence id, or a link that points at a specific item'],
    ],
    ['the same root with a query', { provider: 'other', deepLink: 'https://example.org/?id=4' }, []],
    ['a root with a case id', { provider: 'motorola', deepLink: 'https://commandcentral.com', caseId: ' 77 ' }, []],
    [
      'every problem at once',
      { provider: 'dropbox', deepLink: '  ' },
      ['unknown provider: dropbox', 'a deep link is required', 'a reference needs a case id, an evidence id, or a link that points at a specific item'],
    ],
    ['a non-web scheme', { provider: 'other', deepLink: 'ftp://example.org/file', caseId: '1' }, ['deep link must be a valid http(s) URL']],
  ])('%s', (_name, input, expected) => {
    expect(reasons(input)).toEqual(expected);
  });

  it.each<[string, EvidenceLinkInput, string]>([
    ['a name given', { provider: 'axon', deepLink: 'https://x.axon.com/a', label: ' Body cam ', caseId: '1', evidenceId: '2' }, 'Body cam'],
    [
      'both ids and no name: the evidence id',
      { provider: 'axon', deepLink: 'https://x.axon.com/a', caseId: '1', evidenceId: '2' },
      'Axon Evidence (Evidence.com) · evidence 2',
    ],
    ['a case id alone', { provider: 'getac', deepLink: 'https://getac.com/a', caseId: '1' }, 'Getac Enterprise (DEMS) · case 1'],
    ['no ids', { provider: 'other', deepLink: 'https://example.org/a' }, 'Other digital-evidence system reference'],
  ])('labels %s', (_name, input, label) => {
    const r = validateEvidenceLink(input);
    expect(r.ok && r.value.label).toBe(label);
  });

  it('sends the trimmed link and only the ids that are there', () => {
    expect(validateEvidenceLink({ provider: ' motorola ', deepLink: ' https://a.commandcentral.com/e/1 ', caseId: ' ', evidenceId: ' 9 ' })).toEqual({
      ok: true,
      value: { provider: 'motorola', deepLink: 'https://a.commandcentral.com/e/1', label: 'Motorola CommandCentral Evidence · evidence 9', evidenceId: '9' },
    });
  });
});
