// The parts of an appeal decision the officer's page and the outside reviewer's page
// show alike: the decision's own fields and the table of records decided so far.
import type { ReactNode } from 'react';
import type { DeterminationKind } from '../deadlines/clock';
import { FormField, ScrollTable } from '../kit';
import { DECISION_CHOICES } from './appealRules';

export interface DecisionFieldValues {
  kind: DeterminationKind | '';
  date: string;
  reason: string;
}

export function DecisionFields({ form, onChange }: { form: DecisionFieldValues; onChange: (change: Partial<DecisionFieldValues>) => void }) {
  return (
    <>
      <div className="field-row">
        <FormField label="Your decision" required>
          <select value={form.kind} onChange={(e) => onChange({ kind: e.target.value as DeterminationKind | '' })}>
            <option value="">choose…</option>
            {DECISION_CHOICES.map((c) => (
              <option key={c.value} value={c.value}>
                {c.label}
              </option>
            ))}
          </select>
        </FormField>
        <FormField label="Decision date" required>
          <input type="date" value={form.date} onChange={(e) => onChange({ date: e.target.value })} />
        </FormField>
      </div>
      <FormField
        label="Explain your decision (required by law)"
        required
        hint="Be specific enough that the explanation supports your determination on the record — name the records and the basis for each, not just the outcome."
      >
        <textarea rows={4} value={form.reason} onChange={(e) => onChange({ reason: e.target.value })} />
      </FormField>
    </>
  );
}

export interface DecidedRecordRow {
  id: string;
  name: string;
  decision: string;
  reason: string;
  decidedBy: string;
}

export function RecordsAndDecisionsTable({
  rows,
  className,
  reasonHeading,
}: {
  rows: readonly DecidedRecordRow[];
  className?: string;
  reasonHeading: ReactNode;
}) {
  return (
    <ScrollTable label="Records and decisions" reflow>
      <table className={className}>
        <caption className="sr-only">Records and decisions</caption>
        <thead>
          <tr>
            <th scope="col">File</th>
            <th scope="col">Decision</th>
            <th scope="col">{reasonHeading}</th>
            <th scope="col">Decided by</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((r) => (
            <tr key={r.id}>
              <td>{r.name}</td>
              <td data-label="Decision">{r.decision}</td>
              <td data-label="Reason withheld">{r.reason}</td>
              <td data-label="Decided by">{r.decidedBy}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </ScrollTable>
  );
}
