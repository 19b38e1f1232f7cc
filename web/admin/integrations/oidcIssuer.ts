// The deployment's single sign-on settings, fixed when the front end is built.

const MICROSOFT_SIGN_IN_HOST = 'login.microsoftonline.com';
const PLACEHOLDER = '{directoryId}';
const DEFAULT_ISSUER_TEMPLATE = `https://${MICROSOFT_SIGN_IN_HOST}/${PLACEHOLDER}/v2.0`;
const DEFAULT_SCOPES = 'openid email profile';

function buildSetting(value: unknown, fallback: string): string {
  const trimmed = typeof value === 'string' ? value.trim() : '';
  return trimmed === '' ? fallback : trimmed;
}

export const oidcIssuerTemplate: string = buildSetting(import.meta.env['VITE_OIDC_ISSUER_TEMPLATE'], DEFAULT_ISSUER_TEMPLATE);
export const oidcScopes: string = buildSetting(import.meta.env['VITE_OIDC_SCOPES'], DEFAULT_SCOPES);

/** The template with every "{directoryId}" replaced by the trimmed directory id. */
export function expandOidcIssuer(directoryId: string, template: string = oidcIssuerTemplate): string {
  return template.split(PLACEHOLDER).join(directoryId.trim());
}

export function issuerTemplateHasPlaceholder(template: string = oidcIssuerTemplate): boolean {
  return template.includes(PLACEHOLDER);
}

/** Whether the template is an address on the Microsoft identity platform's sign-in host. */
export function isMicrosoftIssuer(template: string = oidcIssuerTemplate): boolean {
  try {
    return new URL(template.split(PLACEHOLDER).join('directory')).hostname.toLowerCase() === MICROSOFT_SIGN_IN_HOST;
  } catch {
    return false;
  }
}
