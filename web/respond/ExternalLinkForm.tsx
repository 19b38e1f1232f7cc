// Adds a link to a record kept in an outside system: a pointer that goes through review
// and the release gate like any record, with nothing uploaded here.
import { useState } from 'react';
import { Banner, FormField, InfoTip } from '../kit';
import { friendlyError } from '../kit/errors';
import { EVIDENCE_PROVIDERS, evidenceProvider, validateEvidenceLink, type EvidenceProviderId } from './evidenceLinks';
import { linkExternalEvidence } from './respondData';

export interface ExternalLinkFormProps {
  requestId: string;
  onAdded: () => void;
}

interface LinkFields {
  provider: EvidenceProviderId;
  deepLink: string;
  label: string;
  caseId: string;
  evidenceId: string;
}

const EMPTY: LinkFields = { provider: 'axon', deepLink: '', label: '', caseId: '', evidenceId: '' };

export function ExternalLinkForm({ requestId, onAdded }: ExternalLinkFormProps) {
  const [open, setOpen] = useState(false);
  const [fields, setFields] = useState<LinkFields>(EMPTY);
  const [sending, setSending] = useState(false);
  const [problem, setProblem] = useState<string | undefined>();
  const [added, setAdded] = useState(false);

  const set = (patch: Partial<LinkFields>) => setFields((f) => ({ ...f, ...patch }));
  const start = () => {
    setFields(EMPTY);
    setProblem(undefined);
    setAdded(false);
    setOpen(true);
  };

  const add = async () => {
    const blankless = (v: string) => (v.trim() === '' ? undefined : v);
    const label = blankless(fields.label);
    const caseId = blankless(fields.caseId);
    const evidenceId = blankless(fields.evidenceId);
    const check = validateEvidenceLink({
      provider: fields.provider,
      deepLink: fields.deepLink,
      ...(label === undefined ? {} : { label }),
      ...(caseId === undefined ? {} : { caseId }),
      ...(evidenceId === undefined ? {} : { evidenceId }),
    });
    if (!check.ok) {
      setProblem(check.errors[0]?.reason ?? "That link can't be used.");
      return;
    }
    setProblem(undefined);
    setSending(true);
    try {
      await linkExternalEvidence(requestId, check.value);
      setAdded(true);
      onAdded();
    } catch (failure) {
      setProblem(friendlyError(failure));
    } finally {
      setSending(false);
    }
  };

  if (!open)
    return (
      <button type="button" className="btn btn-sm" onClick={start}>
        Add an external link
      </button>
    );

  if (added)
    return (
      <Banner
        tone="ok"
        actions={
          <button type="button" className="btn btn-sm" onClick={() => setOpen(false)}>
            Close
          </button>
        }
      >
        The link was added and is now waiting for review. Mark it OK to release in Review, then include it in a release package.
      </Banner>
    );

  const provider = evidenceProvider(fields.provider);
  return (
    <fieldset className="external-link-form stack" disabled={sending}>
      <legend>Add an external link</legend>
      <p className="muted">
        Add a link to a record that lives in another system — Axon Evidence, SharePoint, or any https web address.{' '}
        <InfoTip label="What an external link is">
          The requester gets a clickable link to the record where it already lives. It is a pointer, not a copy — nothing is uploaded here, so it carries no
          forensic watermark. It still goes through review and the release gate like any record.
        </InfoTip>
      </p>
      {problem !== undefined && <Banner tone="over">{problem}</Banner>}
      <FormField label="System">
        <select value={fields.provider} onChange={(e) => set({ provider: e.target.value as EvidenceProviderId })}>
          {EVIDENCE_PROVIDERS.map((p) => (
            <option key={p.id} value={p.id}>
              {p.label}
            </option>
          ))}
        </select>
      </FormField>
      <FormField
        label="Link (https web address)"
        hint={fields.provider === 'other' ? 'Any https link — e.g. a SharePoint share link.' : `Must be a link on ${provider?.label ?? ''}.`}
      >
        <input
          type="url"
          value={fields.deepLink}
          placeholder={`https://${provider?.hostSuffixes[0] ?? 'example.com'}/…`}
          onChange={(e) => set({ deepLink: e.target.value })}
        />
      </FormField>
      <FormField
        label="Name (optional)"
        hint="How this record is named in the review queue and the release. Left blank, a name is made from the system and ids."
      >
        <input type="text" value={fields.label} placeholder="e.g. Body-cam footage — Incident 2026-0142" onChange={(e) => set({ label: e.target.value })} />
      </FormField>
      <FormField label="Case ID (optional)">
        <input type="text" value={fields.caseId} onChange={(e) => set({ caseId: e.target.value })} />
      </FormField>
      <FormField label="Evidence ID (optional)">
        <input type="text" value={fields.evidenceId} onChange={(e) => set({ evidenceId: e.target.value })} />
      </FormField>
      <div className="actions">
        <button type="button" className="btn btn-sm btn-primary" onClick={() => void add()}>
          {sending ? 'Adding…' : 'Add link'}
        </button>
        <button type="button" className="btn btn-sm" onClick={() => setOpen(false)}>
          Cancel
        </button>
      </div>
    </fieldset>
  );
}
