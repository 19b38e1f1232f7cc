// The public request form: the agency's guidance, the request with its custom fields and
// the captcha, then, once filed, the confirmation number for good.
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { Banner } from '../kit/Banner';
import { focusElement } from '../kit/pageFocus';
import { usePublicPageTitle } from '../kit/pageTitle';
import { enabledIntakeFields, withAnswer, type IntakeAnswerMap, type IntakeAnswerValue, type IntakeField } from '../intake/intakeFields';
import { DEFAULT_BRANDING, type PortalBranding } from './branding';
import { brandingStyle, PortalMasthead } from './PortalFrame';
import { PortalPageColophon, PortalPageNav } from './PortalPage';
import { checkPortalForm, PORTAL_REQUESTER_TYPES } from './portalForm';
import { submitPortalRequest } from './portalClient';
import { portalStatusHref } from './publicAddresses';
import { restartCaptcha, TurnstileWidget } from './TurnstileWidget';
import { usePortalLocale } from './usePortalLocale';

export interface PortalIntakePageProps {
  slug: string;
  branding?: PortalBranding;
  statusPageEnabled?: boolean;
  libraryEnabled?: boolean;
  intakeFields?: IntakeField[];
}

const ERROR_ID = 'portal-error';

function RequiredMark() {
  return (
    <span className="req-asterisk" aria-hidden="true">
      {' *'}
    </span>
  );
}

interface CustomFieldProps {
  field: IntakeField;
  value: IntakeAnswerValue | undefined;
  onChange: (value: IntakeAnswerValue) => void;
  chooseLabel: string;
  /** The agency's own words are marked as English on a page in another language. */
  agencyLang: string | undefined;
}

function PortalCustomField({ field, value, onChange, chooseLabel, agencyLang }: CustomFieldProps) {
  const id = `portal-custom-${field.key}`;
  const hintId = `${id}-hint`;
  const text = typeof value === 'string' ? value : '';
  const common = {
    id,
    'aria-required': field.required || undefined,
    'aria-describedby': field.helpText !== undefined ? hintId : undefined,
  };
  const label = (
    <label className="field-label" htmlFor={id} lang={agencyLang}>
      {field.label}
      {field.required && <RequiredMark />}
    </label>
  );
  const hint = field.helpText !== undefined && (
    <span className="field-hint" id={hintId} lang={agencyLang}>
      {field.helpText}
    </span>
  );
  if (field.type === 'checkbox') {
    return (
      <div className="field field-row">
        <input type="checkbox" {...common} checked={value === true} onChange={(e) => onChange(e.currentTarget.checked)} />
        {label}
        {hint}
      </div>
    );
  }
  let control;
  if (field.type === 'textarea') {
    control = <textarea {...common} value={text} onChange={(e) => onChange(e.currentTarget.value)} />;
  } else if (field.type === 'select') {
    control = (
      <select {...common} value={text} onChange={(e) => onChange(e.currentTarget.value)}>
        <option value="">{chooseLabel}</option>
        {(field.options ?? []).map((o) => (
          <option key={o} value={o} lang={agencyLang}>
            {o}
          </option>
        ))}
      </select>
    );
  } else {
    const type = field.type === 'date' || field.type === 'number' ? field.type : 'text';
    control = <input type={type} {...common} value={text} onChange={(e) => onChange(e.currentTarget.value)} />;
  }
  return (
    <div className="field">
      {label}
      {hint}
      {control}
    </div>
  );
}

export function PortalIntakePage({
  slug,
  branding = DEFAULT_BRANDING,
  statusPageEnabled = false,
  libraryEnabled = false,
  intakeFields = [],
}: PortalIntakePageProps) {
  const lang = usePortalLocale();
  const { t, agencyLang } = lang;
  usePublicPageTitle(t('portal.kicker'), branding.agencyName);
  const [name, setName] = useState('');
  const [email, setEmail] = useState('');
  const [requesterType, setRequesterType] = useState('');
  const [requestText, setRequestText] = useState('');
  const [answers, setAnswers] = useState<IntakeAnswerMap>(new Map());
  const [captchaToken, setCaptchaToken] = useState('');
  const [submitting, setSubmitting] = useState(false);
  // each shown error is a new object, so the banner takes focus again even for the same text
  const [error, setError] = useState<{ message: string } | undefined>();
  const [invalid, setInvalid] = useState({ name: false, request: false, email: false });
  const [confirmed, setConfirmed] = useState<string | undefined>();
  const running = useRef(false);
  const errorRef = useRef<HTMLElement>(null);
  const confirmRef = useRef<HTMLElement>(null);
  const fields = enabledIntakeFields(intakeFields);

  useEffect(() => {
    if (error && errorRef.current) focusElement(errorRef.current);
  }, [error]);
  useEffect(() => {
    if (confirmed !== undefined && confirmRef.current) focusElement(confirmRef.current);
  }, [confirmed]);

  const onSubmit = async (event: FormEvent) => {
    event.preventDefault();
    if (running.current) return;
    const check = checkPortalForm({ slug, name, email, requesterType, requestText, answers, captchaToken }, fields, t);
    if (!check.ok) {
      setInvalid({ name: check.invalidName, request: check.invalidRequest, email: check.invalidEmail });
      setError({ message: check.message });
      return;
    }
    running.current = true;
    setSubmitting(true);
    setError(undefined);
    setInvalid({ name: false, request: false, email: false });
    try {
      const { displayId } = await submitPortalRequest(check.submission);
      setConfirmed(displayId);
    } catch {
      setError({ message: t('portal.error.submitFailed') });
      // a token is good for one attempt: the next one needs a new challenge (or the placeholder again)
      setCaptchaToken(restartCaptcha());
    } finally {
      running.current = false;
      setSubmitting(false);
    }
  };

  const nav = (current: 'intake' | 'confirm') => (
    <PortalPageNav lang={lang} slug={slug} current={current} statusShown={statusPageEnabled} libraryShown={libraryEnabled} />
  );

  if (confirmed !== undefined) {
    return (
      <>
        <main className="page portal" id="main-content" style={brandingStyle(branding)}>
          {nav('confirm')}
          <Banner tone="ok" block ref={confirmRef} className="portal-confirm">
            <h1>{t('confirm.heading')}</h1>
            <p>{t('confirm.body')}</p>
            <p>
              <span className="portal-confirm-id">{confirmed}</span>
            </p>
            <p>
              {t('confirm.keep')} <span lang={agencyLang}>{branding.confirmationText ?? branding.rightsStatement}</span>
            </p>
            {statusPageEnabled && (
              <p>
                <a className="portal-status-link" href={portalStatusHref(slug, confirmed)}>
                  {t('confirm.checkStatus')}
                </a>
              </p>
            )}
          </Banner>
        </main>
        <PortalPageColophon lang={lang} branding={branding} />
      </>
    );
  }

  const errorShown = error !== undefined;
  return (
    <>
      <main className="page portal" id="main-content" style={brandingStyle(branding)}>
        <PortalMasthead
          branding={branding}
          agencyLang={agencyLang}
          view="intake"
          kicker={t('portal.kicker')}
          lede={<span lang={agencyLang}>{branding.rightsStatement}</span>}
          nav={nav('intake')}
          status={
            statusPageEnabled ? (
              <a className="portal-status-link" href={portalStatusHref(slug)}>
                {t('portal.checkStatus')}
              </a>
            ) : undefined
          }
        />
        {branding.introText !== undefined && (
          <section className="portal-intro" aria-label={t('portal.intro.label')}>
            <p lang={agencyLang}>{branding.introText}</p>
          </section>
        )}
        <Banner tone="campaign" as="section" aria-label={t('portal.deflection.label')} live={false}>
          <h2>{t('portal.beforeYouSubmit')}</h2>
          <p lang={agencyLang}>{branding.deflectionText}</p>
        </Banner>
        {errorShown && (
          <Banner tone="over" id={ERROR_ID} ref={errorRef}>
            {error.message}
          </Banner>
        )}
        <form noValidate onSubmit={(e) => void onSubmit(e)}>
          <fieldset className="card card-pad" disabled={submitting} aria-describedby={errorShown ? ERROR_ID : undefined}>
            <legend>
              <h2>{t('portal.legend')}</h2>
            </legend>
            <p className="portal-reqkey">{t('portal.requiredKey')}</p>
            <div className="field">
              <label className="field-label" htmlFor="portal-name">
                {t('portal.name.label')}
                <RequiredMark />
              </label>
              <input
                id="portal-name"
                type="text"
                required
                autoComplete="name"
                value={name}
                aria-invalid={invalid.name || undefined}
                aria-describedby={invalid.name ? ERROR_ID : undefined}
                onChange={(e) => setName(e.currentTarget.value)}
              />
            </div>
            <div className="field">
              <label className="field-label" htmlFor="portal-email">
                {t('portal.email.label')} <span className="field-hint">{t('portal.email.hint')}</span>
              </label>
              <input
                id="portal-email"
                type="email"
                autoComplete="email"
                value={email}
                aria-invalid={invalid.email || undefined}
                aria-describedby={invalid.email ? ERROR_ID : undefined}
                onChange={(e) => setEmail(e.currentTarget.value)}
              />
            </div>
            <div className="field">
              <label className="field-label" htmlFor="portal-type">
                {t('portal.type.label')}
              </label>
              <select id="portal-type" value={requesterType} onChange={(e) => setRequesterType(e.currentTarget.value)}>
                {PORTAL_REQUESTER_TYPES.map((o) => (
                  <option key={o.value} value={o.value}>
                    {t(o.label)}
                  </option>
                ))}
              </select>
            </div>
            <div className="field">
              <label className="field-label" htmlFor="portal-records">
                {t('portal.records.label')}
                <RequiredMark />
              </label>
              <textarea
                id="portal-records"
                required
                rows={6}
                placeholder={t('portal.records.placeholder')}
                value={requestText}
                aria-invalid={invalid.request || undefined}
                aria-describedby={invalid.request ? ERROR_ID : undefined}
                onChange={(e) => setRequestText(e.currentTarget.value)}
              />
            </div>
            {fields.map((f) => (
              <PortalCustomField
                key={f.key}
                field={f}
                value={answers.get(f.key)}
                chooseLabel={t('portal.custom.choose')}
                agencyLang={agencyLang}
                onChange={(v) => setAnswers((a) => withAnswer(a, f.key, v))}
              />
            ))}
            <TurnstileWidget onToken={setCaptchaToken} />
            <button type="submit" className="btn btn-primary">
              {submitting ? t('portal.submitting') : t('portal.submit')}
            </button>
          </fieldset>
        </form>
      </main>
      <PortalPageColophon lang={lang} branding={branding} />
    </>
  );
}
