// Records that live in an outside digital-evidence system are linked, not copied: the
// systems a link may point into, and the check of a link before it is sent. The service
// repeats the same check with the same texts.

export interface EvidenceProvider {
  id: 'axon' | 'motorola' | 'getac' | 'other';
  label: string;
  /** Empty: any host. */
  hostSuffixes: readonly string[];
}

export const EVIDENCE_PROVIDERS: readonly EvidenceProvider[] = [
  { id: 'axon', label: 'Axon Evidence (Evidence.com)', hostSuffixes: ['evidence.com', 'axon.com'] },
  { id: 'motorola', label: 'Motorola CommandCentral Evidence', hostSuffixes: ['commandcentral.com', 'motorolasolutions.com'] },
  { id: 'getac', label: 'Getac Enterprise (DEMS)', hostSuffixes: ['getac.com', 'getacvideo.com'] },
  { id: 'other', label: 'Other digital-evidence system', hostSuffixes: [] },
];

export type EvidenceProviderId = EvidenceProvider['id'];

export interface EvidenceLinkInput {
  provider: string;
  deepLink: string;
  label?: string;
  caseId?: string;
  evidenceId?: string;
}

export interface EvidenceLink {
  provider: EvidenceProviderId;
  deepLink: string;
  label: string;
  caseId?: string;
  evidenceId?: string;
}

export interface EvidenceLinkProblem {
  field: 'provider' | 'deepLink' | 'reference';
  reason: string;
}

export type EvidenceLinkCheck = { ok: true; value: EvidenceLink } | { ok: false; errors: EvidenceLinkProblem[] };

export function evidenceProvider(id: string): EvidenceProvider | undefined {
  return EVIDENCE_PROVIDERS.find((p) => p.id === id);
}

function parseLink(link: string): URL | undefined {
  try {
    const url = new URL(link);
    if ((url.protocol !== 'http:' && url.protocol !== 'https:') || url.hostname === '') return undefined;
    return url;
  } catch {
    return undefined;
  }
}

function onHost(host: string, suffixes: readonly string[]): boolean {
  return suffixes.some((s) => host === s || host.endsWith(`.${s}`));
}

/** Every problem of the link at once, or the value to send. */
export function validateEvidenceLink(input: EvidenceLinkInput): EvidenceLinkCheck {
  const errors: EvidenceLinkProblem[] = [];
  const provider = evidenceProvider(input.provider.trim());
  if (provider === undefined) errors.push({ field: 'provider', reason: `unknown provider: ${input.provider}` });
  const deepLink = input.deepLink.trim();
  let url: URL | undefined;
  if (deepLink === '') {
    errors.push({ field: 'deepLink', reason: 'a deep link is required' });
  } else {
    url = parseLink(deepLink);
    if (url === undefined) errors.push({ field: 'deepLink', reason: 'deep link must be a valid http(s) URL' });
  }
  if (url !== undefined && provider !== undefined && provider.hostSuffixes.length > 0) {
    const host = url.hostname.toLowerCase();
    if (!onHost(host, provider.hostSuffixes))
      errors.push({
        field: 'deepLink',
        reason: `link host "${host}" is not a ${provider.label} host (${provider.hostSuffixes.join(', ')})`,
      });
  }
  const caseId = input.caseId?.trim() ?? '';
  const evidenceId = input.evidenceId?.trim() ?? '';
  const specific = url !== undefined && (url.pathname.replace(/\/+$/, '') !== '' || url.search !== '');
  if (caseId === '' && evidenceId === '' && !specific)
    errors.push({ field: 'reference', reason: 'a reference needs a case id, an evidence id, or a link that points at a specific item' });
  if (errors.length > 0 || provider === undefined) return { ok: false, errors };

  const name = input.label?.trim() ?? '';
  const label =
    name !== ''
      ? name
      : evidenceId !== ''
        ? `${provider.label} · evidence ${evidenceId}`
        : caseId !== ''
          ? `${provider.label} · case ${caseId}`
          : `${provider.label} reference`;
  return {
    ok: true,
    value: {
      provider: provider.id,
      deepLink,
      label,
      ...(caseId === '' ? {} : { caseId }),
      ...(evidenceId === '' ? {} : { evidenceId }),
    },
  };
}
