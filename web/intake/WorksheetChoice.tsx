import type { ReactNode } from 'react';
import { Banner, FormField } from '../kit';
import { countOf } from '../kit/labels';
import type { ImportSheet } from './importTable';

export interface WorksheetChoiceProps {
  sheets: readonly ImportSheet[];
  sheetIndex: number;
  onChoose: (index: number) => void;
  disabled: boolean;
  /** ends "choose the one …": what the tab to import holds */
  holding: ReactNode;
}

/** For a workbook of several tabs: which one is imported (empty tabs cannot be chosen). */
export function WorksheetChoice({ sheets, sheetIndex, onChoose, disabled, holding }: WorksheetChoiceProps) {
  if (sheets.length <= 1) return null;
  return (
    <>
      <Banner tone="warn" icon="⚠" title="This file has more than one tab">
        We found {sheets.length} worksheets. Only the tab you pick below is imported — choose the one {holding}
      </Banner>
      <FormField label="Which worksheet do you want to import?">
        <select value={sheetIndex} disabled={disabled} onChange={(e) => onChoose(Number(e.currentTarget.value))}>
          {sheets.map((s, i) => (
            <option key={i} value={i} disabled={s.sheet === null}>
              {s.sheet === null ? `${s.name} (empty)` : `${s.name} (${countOf(s.sheet.rows.length, 'row')})`}
            </option>
          ))}
        </select>
      </FormField>
    </>
  );
}
