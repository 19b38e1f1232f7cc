// The heads-up tags on a file (personal information, legal look, maybe exempt): toggles
// where the viewer may change them, badges otherwise, and the scan state beside them.
import { useState } from 'react';
import { errorMessageOf } from '../kit/errors';
import { InfoTip } from '../kit';
import { setFileFlags, type FileFlag } from './respondData';
import type { AssignmentFile } from './workspace';

export const FILE_FLAGS: readonly { flag: FileFlag; label: string; tip: string }[] = [
  { flag: 'piiReview', label: 'PII', tip: 'Likely contains personal information — take a close look before you clear it.' },
  { flag: 'legalReview', label: 'Legal', tip: 'Worth a look from your attorney before you decide what to do with it.' },
  { flag: 'containsExempt', label: 'May be exempt', tip: 'Likely contains records the law lets you withhold (POL §87(2)).' },
];

const SCAN_BADGE: Readonly<Record<string, string>> = {
  pending: 'scanning…',
  clean: 'scan clean',
  infected: 'INFECTED',
  error: 'scan error',
};

export interface FileFlagChipsProps {
  file: Pick<AssignmentFile, 'id' | 'piiReview' | 'legalReview' | 'containsExempt' | 'scanState'>;
  canEdit: boolean;
  onChanged: () => void;
  onError: (message: string) => void;
  showScan?: boolean;
}

export function FileFlagChips({ file, canEdit, onChanged, onError, showScan = true }: FileFlagChipsProps) {
  const [saving, setSaving] = useState(false);
  const toggle = async (flag: FileFlag, value: boolean) => {
    setSaving(true);
    try {
      await setFileFlags(file.id, { [flag]: value });
      onChanged();
    } catch (failure) {
      onError(errorMessageOf(failure));
    } finally {
      setSaving(false);
    }
  };
  const scan = file.scanState;
  return (
    <span className="flag-chips">
      {FILE_FLAGS.map(({ flag, label, tip }) => {
        const on = file[flag] === true;
        if (canEdit)
          return (
            <button
              key={flag}
              type="button"
              className={on ? 'chip chip-on' : 'chip'}
              aria-pressed={on}
              title={tip}
              disabled={saving}
              onClick={() => void toggle(flag, !on)}
            >
              {label}
            </button>
          );
        return on ? (
          <span key={flag} className="chip chip-on" title={tip}>
            {label}
          </span>
        ) : null;
      })}
      {showScan && scan && scan !== 'skipped' && (
        <span className={`chip chip-scan chip-scan-${scan}`} title={`Virus scan: ${scan}`}>
          {SCAN_BADGE[scan] ?? scan}
        </span>
      )}
      <InfoTip label="What these tags mean">
        These tags are just a heads-up — they flag a file for a closer look. They never block you or decide anything on their own; the call is always yours.
      </InfoTip>
    </span>
  );
}
