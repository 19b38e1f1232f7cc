// The exemption catalogue: the one list of withholding grounds that review, the letter
// composer and the response library offer — the statute pack's built-in rows, then the
// agency's own active rows.
import type { Exemption } from '../data/models.generated';
import { NY_FOIL_PACK } from '../deadlines/nyFoilPack';
import { exemptionParagraph, type AgencyParagraphs } from './letterPack';

export interface ExemptionOption {
  id: string;
  label: string;
  citation: string;
  notes?: string;
  paragraphRef?: string;
  letterParagraph?: string;
  source: 'attorney-pack' | 'tenant-authored';
}

function withOptional(row: ExemptionOption, key: 'notes' | 'paragraphRef' | 'letterParagraph', value: string | null | undefined): void {
  if (typeof value === 'string' && value !== '') row[key] = value;
}

export const BUILT_IN_EXEMPTIONS: readonly ExemptionOption[] = Object.freeze(
  NY_FOIL_PACK.exemptions.map((e) => {
    const row: ExemptionOption = { id: e.id, label: e.label, citation: e.citation, source: 'attorney-pack' };
    withOptional(row, 'notes', e.notes);
    withOptional(row, 'paragraphRef', e.paragraphRef);
    withOptional(row, 'letterParagraph', exemptionParagraph(e.paragraphRef)?.body);
    return Object.freeze(row);
  }),
);

/** The paragraph ref of an agency-authored exemption; never one of the pack's refs. */
export const agencyParagraphRef = (exemptionId: string): string => `agency:${exemptionId}`;

/** The letter wording of the agency's own exemptions, by their paragraph refs. */
export function agencyParagraphs(options: readonly ExemptionOption[]): AgencyParagraphs {
  const out = new Map<string, string>();
  for (const o of options) {
    if (o.source === 'tenant-authored' && o.paragraphRef && o.letterParagraph) out.set(o.paragraphRef, o.letterParagraph);
  }
  return out;
}

export function tenantExemptionOptions(rows: readonly Exemption[]): ExemptionOption[] {
  return rows
    .filter((r) => r.active !== false)
    .map((r) => {
      const row: ExemptionOption = { id: r.id, label: r.label ?? '', citation: r.citation ?? '', source: 'tenant-authored' };
      withOptional(row, 'notes', r.notes);
      // an agency's own ground with letter wording is cited like a pack paragraph, under a ref of its own
      if (typeof r.letterParagraph === 'string' && r.letterParagraph.trim() !== '') {
        row.paragraphRef = agencyParagraphRef(r.id);
        row.letterParagraph = r.letterParagraph;
      }
      return row;
    });
}

export function exemptionDisplayLabel(id: string, byId: ReadonlyMap<string, ExemptionOption>): string {
  const row = byId.get(id);
  return row === undefined ? id : `${row.citation} — ${row.label}`;
}

/** A reason as the reports name it: its words, then its law section; an unknown id as itself. */
export function exemptionReasonLabel(id: string, byId: ReadonlyMap<string, ExemptionOption>): string {
  const row = byId.get(id);
  if (row === undefined) return id;
  return row.citation === '' ? row.label : `${row.label} — ${row.citation}`;
}

export const exemptionsById = (options: readonly ExemptionOption[]): Map<string, ExemptionOption> => new Map(options.map((o) => [o.id, o]));
