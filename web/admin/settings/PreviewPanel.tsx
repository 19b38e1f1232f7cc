import { InfoTip } from '../../kit';
import { PREVIEWABLE_TYPES } from '../../review/fileGating';
import { GroupPanelFrame, type GroupPanelProps } from './GroupPanel';

const BUILT_IN = [...PREVIEWABLE_TYPES].sort();

export function PreviewPanel({ admin, policy }: GroupPanelProps) {
  const rows = policy.supportedPreviewTypes;
  return (
    <GroupPanelFrame
      admin={admin}
      group="preview"
      heading="File preview"
      tip={
        <InfoTip label="About file preview">
          The app shows a built-in, watermarked preview for the file types below. Any other type can't be previewed in the app — a reviewer downloads it to open
          it. The file is never hidden; only the in-app preview is unavailable.
        </InfoTip>
      }
    >
      <p className="field-label">Always previewable (built in):</p>
      <ul className="settings-type-list mono">
        {BUILT_IN.map((type) => (
          <li key={type}>{type}</li>
        ))}
      </ul>
      <p className="field-label">Also preview these file types (one content type per row)</p>
      {rows.length === 0 ? (
        <p className="muted">No extra types added — only the built-in list above previews in-app.</p>
      ) : (
        <ul className="settings-rows">
          {rows.map((type, index) => (
            <li className="settings-row" key={index}>
              <input
                type="text"
                className="mono"
                placeholder="e.g. image/tiff"
                aria-label={`Extra previewable file type ${index + 1}`}
                value={type}
                onChange={(e) => admin.setPreviewType(index, e.currentTarget.value)}
              />
              <button type="button" className="btn btn-quiet btn-sm" onClick={() => admin.removePreviewType(index)}>
                Remove
              </button>
            </li>
          ))}
        </ul>
      )}
      <div className="settings-row">
        <button type="button" className="btn btn-quiet btn-sm" onClick={admin.addPreviewType}>
          Add a file type
        </button>
      </div>
      <p className="field-hint">
        Adding a type only tells the in-app viewer to attempt a preview of it. Virus scanning, release rules and every other safeguard are unchanged.
      </p>
    </GroupPanelFrame>
  );
}
