import { useRef, useState, type ReactNode } from 'react';
import { Banner, FormField } from '../kit';
import { countOf } from '../kit/labels';
import type { ImportSheet } from './importTable';

const FILE_ACCEPT = '.csv,text/csv,.xlsx,application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';

export interface SpreadsheetFileStepProps {
  /** No file is taken while this holds (an import running, nothing to import into). */
  disabled: boolean;
  /** Reads the chosen or dropped file; the input is cleared afterwards, so the same file can be chosen again. */
  onFile: (file: File) => Promise<void>;
  /** The file read, and its worksheets (the chosen one's table counts its rows). */
  fileName: string | null;
  sheets: readonly ImportSheet[];
  sheetIndex: number;
  onChooseSheet: (index: number) => void;
  /** Choosing another worksheet is off while the importer is busy. */
  sheetDisabled: boolean;
  /** ends "choose the one …": what the tab to import holds */
  holding: ReactNode;
  dropClassName: string;
  /** The drop zone's look while a file is dragged over it. */
  dropOverClassName?: string;
  fileTestId: string;
  /** Below the drop zone: a link to a template, a reading note, a read error. */
  children?: ReactNode;
}

/** The first step of a spreadsheet import: the file (chosen or dropped), what was read, and which tab. */
export function SpreadsheetFileStep(props: SpreadsheetFileStepProps) {
  const { disabled, onFile, fileName, sheets, sheetIndex, dropOverClassName } = props;
  const [dragging, setDragging] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);
  const table = sheets[sheetIndex]?.sheet ?? null;

  const take = async (file: File | undefined) => {
    if (file === undefined || disabled) return;
    try {
      await onFile(file);
    } finally {
      if (fileInput.current) fileInput.current.value = '';
    }
  };

  return (
    <>
      <div
        className={dragging && dropOverClassName ? `${props.dropClassName} ${dropOverClassName}` : props.dropClassName}
        onDragOver={(e) => {
          e.preventDefault();
          if (!disabled) setDragging(true);
        }}
        onDragLeave={() => setDragging(false)}
        onDrop={(e) => {
          e.preventDefault();
          setDragging(false);
          void take(e.dataTransfer.files[0]);
        }}
        aria-disabled={disabled}
      >
        <FormField label="CSV or Excel (.xlsx) file" hint="Drag a spreadsheet here, or choose a file">
          <input ref={fileInput} type="file" accept={FILE_ACCEPT} disabled={disabled} onChange={(e) => void take(e.currentTarget.files?.[0])} />
        </FormField>
      </div>
      {props.children}
      {fileName !== null && table !== null && (
        <p data-testid={props.fileTestId}>
          <strong>{fileName}</strong> · {countOf(table.rows.length, 'data row')}
        </p>
      )}
      {sheets.length > 1 && (
        <>
          <Banner tone="warn" icon="⚠" title="This file has more than one tab">
            We found {sheets.length} worksheets. Only the tab you pick below is imported — choose the one {props.holding}
          </Banner>
          <FormField label="Which worksheet do you want to import?">
            <select value={sheetIndex} disabled={props.sheetDisabled} onChange={(e) => props.onChooseSheet(Number(e.currentTarget.value))}>
              {sheets.map((s, i) => (
                <option key={i} value={i} disabled={s.sheet === null}>
                  {s.sheet === null ? `${s.name} (empty)` : `${s.name} (${countOf(s.sheet.rows.length, 'row')})`}
                </option>
              ))}
            </select>
          </FormField>
        </>
      )}
    </>
  );
}
