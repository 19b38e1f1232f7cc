// The public request form's checks, in the order the visitor meets them, and the request
// the form sends once every check passes. Pure: the page calls it on submit.
import {
  checkIntakeFormats,
  collectIntakeAnswers,
  enabledIntakeFields,
  missingRequiredFields,
  type IntakeAnswerMap,
  type IntakeField,
} from '../intake/intakeFields';
import { isRequesterEmail } from '../intake/requesterEmail';
import type { PortalSubmission } from './portalClient';
import type { PortalTextKey } from './portalStrings';

/** The requester types the portal offers (value, label key); the staff side has more. */
export const PORTAL_REQUESTER_TYPES: readonly { value: string; label: PortalTextKey }[] = [
  { value: '', label: 'reqtype.blank' },
  { value: 'citizen', label: 'reqtype.citizen' },
  { value: 'media', label: 'reqtype.media' },
  { value: 'attorney', label: 'reqtype.attorney' },
  { value: 'commercial', label: 'reqtype.commercial' },
  { value: 'other', label: 'reqtype.other' },
];

/** The token sent when the build has no captcha site key; the service decides whether it passes. */
export const ABSENT_CAPTCHA_TOKEN = 'zz-absent-capt';

export interface PortalFormValues {
  slug: string;
  name: string;
  email: string;
  requesterType: string;
  requestText: string;
  answers: IntakeAnswerMap;
  captchaToken: string;
}

export type PortalFormCheck =
  | { ok: true; submission: PortalSubmission }
  | {
      ok: false;
      /** The message as the page shows it, in the visitor's language. */
      message: string;
      invalidName: boolean;
      invalidRequest: boolean;
      invalidEmail: boolean;
    };

export function checkPortalForm(values: PortalFormValues, fields: readonly IntakeField[], t: (key: PortalTextKey) => string): PortalFormCheck {
  const name = values.name.trim();
  const requestText = values.requestText.trim();
  if (name === '' || requestText === '')
    return { ok: false, message: t('portal.error.missingFields'), invalidName: name === '', invalidRequest: requestText === '', invalidEmail: false };
  const email = values.email.trim();
  // the service's own rule: a mistyped address is named here, before the challenge is spent
  if (email !== '' && !isRequesterEmail(email))
    return { ok: false, message: t('portal.error.email'), invalidName: false, invalidRequest: false, invalidEmail: true };
  const refuse = (message: string): PortalFormCheck => ({ ok: false, message, invalidName: false, invalidRequest: false, invalidEmail: false });
  const enabled = enabledIntakeFields(fields);
  const missing = missingRequiredFields(enabled, values.answers);
  if (missing.length > 0) return refuse(`${t('portal.error.customMissing')} ${missing.join(', ')}`);
  const formats = checkIntakeFormats(enabled, values.answers);
  if (formats.length > 0) return refuse(formats.map((p) => p.message).join(' '));
  if (values.captchaToken === '') return refuse(t('portal.error.captcha'));

  const submission: PortalSubmission = { requesterName: name, sourceText: requestText, captchaToken: values.captchaToken };
  if (values.slug !== '') submission.slug = values.slug;
  if (email !== '') submission.requesterEmail = email;
  if (values.requesterType !== '') submission.requesterType = values.requesterType;
  const answers = collectIntakeAnswers(enabled, values.answers);
  if (answers !== undefined) submission.customFieldsJson = JSON.stringify(answers);
  return { ok: true, submission };
}
