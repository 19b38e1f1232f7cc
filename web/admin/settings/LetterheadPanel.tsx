import { LETTERHEAD_LIMITS, MAX_BRAND_IMAGE_BYTES, type Letterhead } from '../../letters/letterhead';
import { CustomDomainWidget } from '../integrations/CustomDomainWidget';
import { GroupPanelFrame, type GroupPanelProps } from './GroupPanel';
import { ImageFileInput } from './ImageFileInput';
import { FormField } from '../../kit';

export function LetterheadPanel({ admin, policy }: GroupPanelProps) {
  const letterhead = policy.letterhead;
  const set = (patch: Partial<Letterhead>) => admin.setPolicy({ ...policy, letterhead: { ...letterhead, ...patch } });
  const logo = policy.letterheadLogo;
  return (
    <GroupPanelFrame
      admin={admin}
      group="letterhead"
      heading="Letterhead"
      after={<CustomDomainWidget stateRaw={admin.tenant?.customDomainStateJson} onChanged={() => void admin.load()} />}
    >
      <p className="field-hint">
        Your agency identity, merged into outgoing letters and appeal decisions. Upload a logo or seal below to print it above the text.
      </p>
      <FormField label="Agency name">
        <input
          type="text"
          maxLength={LETTERHEAD_LIMITS.agencyName}
          placeholder="Village of Maple Falls"
          value={letterhead.agencyName}
          onChange={(e) => set({ agencyName: e.currentTarget.value })}
        />
      </FormField>
      <FormField label="Address">
        <textarea
          rows={3}
          maxLength={LETTERHEAD_LIMITS.address}
          placeholder={'12 Main Street\nMaple Falls, NY 12000'}
          value={letterhead.address}
          onChange={(e) => set({ address: e.currentTarget.value })}
        />
      </FormField>
      <FormField label="Footer">
        <input
          type="text"
          maxLength={LETTERHEAD_LIMITS.footer}
          placeholder="Records Access Officer · (518) 555-0100 · records@maplefalls.example"
          value={letterhead.footer}
          onChange={(e) => set({ footer: e.currentTarget.value })}
        />
      </FormField>
      <div className="field">
        <span className="field-label">Logo / seal (optional)</span>
        <p className="field-hint">
          PNG, JPEG, WebP, GIF or SVG, up to {Math.floor(MAX_BRAND_IMAGE_BYTES / (1024 * 1024))} MB. Prints above the agency name on letters and appeal
          decisions.
        </p>
        {logo !== undefined && (
          <div className="settings-row">
            <img className="settings-logo" src={logo.url} alt="Current letterhead logo" />
            <button
              type="button"
              className="btn btn-quiet btn-sm"
              onClick={() => {
                const { letterheadLogo: _removed, ...rest } = policy;
                admin.setPolicy(rest);
              }}
            >
              Remove logo
            </button>
          </div>
        )}
        <ImageFileInput label="Upload letterhead logo" onFile={(file) => void admin.uploadLetterheadLogo(file)} />
      </div>
    </GroupPanelFrame>
  );
}
