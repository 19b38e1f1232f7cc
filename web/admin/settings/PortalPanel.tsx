import type { CSSProperties } from 'react';
import { Banner, FormField } from '../../kit';
import {
  agencyMonogram,
  BRANDING_LIMITS,
  brandingCssVars,
  checkBrandContrast,
  DEFAULT_ACCENT_COLOR,
  DEFAULT_BRAND_COLOR,
  DEFAULT_BRANDING,
  type PortalBranding,
} from '../../portal/branding';
import { GroupPanelFrame, type GroupPanelProps } from './GroupPanel';
import { ImageFileInput } from './ImageFileInput';
import { cssUrl } from './settingsForms';

type TextField = Exclude<keyof PortalBranding, 'brandColor' | 'accentColor'>;

/** The portal's masthead in miniature, tinted as the portal would be. */
function PortalPreview({ branding }: { branding: PortalBranding }) {
  const logo = branding.logoUrl ?? '';
  const header = branding.headerImageUrl ?? '';
  const mark =
    logo !== '' ? (
      <img className="settings-preview-logo" src={logo} alt="" />
    ) : (
      <span className="settings-preview-monogram" aria-hidden="true">
        {agencyMonogram(branding.agencyName)}
      </span>
    );
  const style = { ...brandingCssVars(branding), ...(header === '' ? {} : { backgroundImage: cssUrl(header) }) } as CSSProperties;
  return (
    // a picture of the portal, not a part of this page: nothing in it takes focus or clicks
    <div className={`settings-preview ${header === '' ? 'settings-preview-base' : 'settings-preview-hero'}`} style={style} inert>
      {header !== '' && <span className="settings-preview-scrim" aria-hidden="true" />}
      <div className="settings-preview-body">
        <span className={header === '' ? 'settings-preview-mark' : 'settings-preview-medallion'}>{mark}</span>
        <p className="settings-preview-kicker">Public records request</p>
        <p className="settings-preview-title">{branding.agencyName}</p>
        <p className="settings-preview-lede">{branding.rightsStatement}</p>
      </div>
      <div className="settings-preview-page">
        <button type="button" className="btn btn-primary btn-sm">
          Submit request
        </button>
      </div>
    </div>
  );
}

export function PortalPanel({ admin, policy }: GroupPanelProps) {
  const branding = policy.portalBranding;
  const set = (patch: Partial<PortalBranding>) => admin.setPortalBranding(patch);
  const failures = checkBrandContrast(branding);
  const text = (field: TextField, label: string, options: { rows?: number; placeholder?: string; limit?: number; aria?: string } = {}) => {
    const common = {
      value: branding[field] ?? '',
      placeholder: options.placeholder,
      maxLength: options.limit,
      onChange: (e: { currentTarget: { value: string } }) => set({ [field]: e.currentTarget.value }),
    };
    return (
      <FormField label={label}>
        {options.rows === undefined ? <input type={field === 'contactEmail' ? 'email' : 'text'} {...common} /> : <textarea rows={options.rows} {...common} />}
      </FormField>
    );
  };
  return (
    <GroupPanelFrame
      admin={admin}
      group="portal"
      heading="Public portal look"
      after={
        <div className="settings-preview-wrap">
          <h4 className="settings-subheading">Live preview</h4>
          <PortalPreview branding={branding} />
        </div>
      }
    >
      <p className="field-hint">
        Brand the public request portal — logo, colors, header image and the wording a requester sees. Colors only retint the portal; the deadline traffic-light
        colors never change. The colors must stay readable (clear contrast) — saving is blocked until they do.
      </p>
      {text('agencyName', 'Agency name (portal heading)', { placeholder: DEFAULT_BRANDING.agencyName, limit: BRANDING_LIMITS.agencyName })}
      <div className="field">
        <span className="field-label">Logo / seal</span>
        {(branding.logoUrl ?? '') !== '' && (
          <div className="settings-row">
            <img className="settings-logo" src={branding.logoUrl} alt="Current portal logo" />
            <button type="button" className="btn btn-quiet btn-sm" onClick={() => set({ logoUrl: '' })}>
              Remove logo
            </button>
          </div>
        )}
        <ImageFileInput label="Upload portal logo" onFile={(file) => void admin.uploadPortalAsset('portal-logo', file)} />
        <input
          type="url"
          aria-label="Portal logo image URL"
          placeholder="…or paste a web address: https://www.maplefalls.example/seal.png"
          maxLength={BRANDING_LIMITS.url}
          value={branding.logoUrl ?? ''}
          onChange={(e) => set({ logoUrl: e.currentTarget.value })}
        />
      </div>
      <div className="field">
        <span className="field-label">Header / banner image</span>
        <ImageFileInput label="Upload portal header image" onFile={(file) => void admin.uploadPortalAsset('portal-header', file)} />
        <input
          type="url"
          aria-label="Portal header image URL"
          placeholder="…or paste a web address: https://www.maplefalls.example/village-hall.jpg"
          maxLength={BRANDING_LIMITS.url}
          value={branding.headerImageUrl ?? ''}
          onChange={(e) => set({ headerImageUrl: e.currentTarget.value })}
        />
      </div>
      <div className="settings-row">
        <label className="settings-inline">
          Main color{' '}
          <input
            type="color"
            aria-label="Brand color"
            value={branding.brandColor || DEFAULT_BRAND_COLOR}
            onChange={(e) => set({ brandColor: e.currentTarget.value })}
          />
        </label>
        <label className="settings-inline">
          Accent color{' '}
          <input
            type="color"
            aria-label="Accent color"
            value={branding.accentColor || DEFAULT_ACCENT_COLOR}
            onChange={(e) => set({ accentColor: e.currentTarget.value })}
          />
        </label>
        <button type="button" className="btn btn-quiet btn-sm" onClick={() => set({ brandColor: '', accentColor: '' })}>
          Reset to default colors
        </button>
      </div>
      {failures.length > 0 && (
        <Banner tone="over" title="These colors are hard to read">
          <ul className="settings-failures">
            {failures.map((f) => (
              <li key={f.id}>
                {f.message} (currently {f.ratio.toFixed(2)}:1, needs {f.required}:1)
              </li>
            ))}
          </ul>
        </Banner>
      )}
      {text('introText', 'Intro text (optional)', { rows: 2, limit: BRANDING_LIMITS.introText })}
      {text('rightsStatement', 'Rights statement', { rows: 3, placeholder: DEFAULT_BRANDING.rightsStatement, limit: BRANDING_LIMITS.rightsStatement })}
      {text('deflectionText', '“Before you submit” text', { rows: 3, placeholder: DEFAULT_BRANDING.deflectionText, limit: BRANDING_LIMITS.deflectionText })}
      {text('confirmationText', 'Confirmation message (optional)', {
        rows: 2,
        placeholder: 'We will respond within five business days.',
        limit: BRANDING_LIMITS.confirmationText,
      })}
      <h4 className="settings-subheading">Records-office contact (optional)</h4>
      <p className="field-hint">
        Add a phone, email, or website for your records office. The public portal turns each one you fill in into a clickable contact link (call, email, or
        visit) for requesters who get stuck. Leave any blank and no link shows for it.
      </p>
      {text('contactPhone', 'Records-office phone', { placeholder: '(518) 555-0199', limit: BRANDING_LIMITS.contactPhone })}
      {text('contactEmail', 'Records-office email', { placeholder: 'records@maplefalls.example', limit: BRANDING_LIMITS.contactEmail })}
      {text('contactUrl', 'Records-office website', { placeholder: 'https://www.maplefalls.example/records', limit: BRANDING_LIMITS.url })}
    </GroupPanelFrame>
  );
}
