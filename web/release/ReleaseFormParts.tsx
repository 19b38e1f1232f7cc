// The pieces the assembly dialog and the request page's release panel share: the
// releasable files to tick, where the package goes, and the fee it is tied to.
import { FormField, StatusPill } from '../kit';
import { FEE_STATUS_LABELS } from '../kit/labels';
import type { ReleasableFile, PageFee } from '../requests/requestPageData';
import { fileDecisionBadge, type BadgeTone } from '../review/reviewQueue';
import { formatCents } from './fees';

export const RELEASE_NOTE = "Only records that are OK to release or blacked out can be released. A record still under review won't appear here.";

const BADGE_PILL: Record<BadgeTone, string> = { cleared: 'ok', redaction: 'warn', withheld: 'over', discarded: 'neutral', pending: 'neutral' };

export function ReleaseFileChoices({
  legend,
  files,
  ticked,
  disabled,
  onToggle,
}: {
  legend: string;
  files: readonly ReleasableFile[];
  ticked: readonly string[];
  disabled: boolean;
  onToggle: (id: string) => void;
}) {
  return (
    <fieldset className="rl-files" disabled={disabled}>
      <legend>{legend}</legend>
      {files.map((f) => (
        <label key={f.id} className="rl-file">
          <input type="checkbox" checked={ticked.includes(f.id)} onChange={() => onToggle(f.id)} />
          <span className="rl-file-name">{f.name ?? f.id}</span>
          <StatusPill size="sm" state={BADGE_PILL[fileDecisionBadge(f.state).tone]} label={fileDecisionBadge(f.state).label} />
          {f.channel === 'external' && (
            <span title="An external link — delivered as a clickable link, not a downloaded file">
              <StatusPill size="sm" state="neutral" label="External link" />
            </span>
          )}
          {f.legalHold === true && (
            <span title="On legal hold — this file can't be deleted">
              <StatusPill size="sm" state="over" label="On legal hold" />
            </span>
          )}
        </label>
      ))}
    </fieldset>
  );
}

export function DeliveredToField({ value, disabled, onChange }: { value: string; disabled: boolean; onChange: (value: string) => void }) {
  return (
    <FormField label="Delivered to (email/address)">
      <input type="text" value={value} disabled={disabled} onChange={(e) => onChange(e.target.value)} />
    </FormField>
  );
}

export function FeeChoice({
  fees,
  value,
  disabled,
  onChange,
}: {
  fees: readonly Pick<PageFee, 'id' | 'amountCents' | 'status'>[];
  value: string;
  disabled: boolean;
  onChange: (value: string) => void;
}) {
  return (
    <FormField label="Fee line (optional)">
      <select value={value} disabled={disabled} onChange={(e) => onChange(e.target.value)}>
        <option value="">— none —</option>
        {fees.map((fee) => (
          <option key={fee.id} value={fee.id}>
            {formatCents(fee.amountCents ?? 0)} · {FEE_STATUS_LABELS[fee.status ?? ''] ?? fee.status ?? ''}
          </option>
        ))}
      </select>
    </FormField>
  );
}

/** Ticks or unticks a file, keeping the order in which files were ticked. */
export function toggled(ticked: readonly string[], id: string): string[] {
  return ticked.includes(id) ? ticked.filter((t) => t !== id) : [...ticked, id];
}
