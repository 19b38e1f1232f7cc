// The deployment's single sign-on settings, fixed when the front end is built and read
// with the other build-time links.
import { runtimeLinks } from '../../portal/branding';

export { expandOidcIssuer, isMicrosoftIssuer } from '../../portal/branding';

export const oidcIssuerTemplate: string = runtimeLinks.oidcIssuerTemplate;
export const oidcScopes: string = runtimeLinks.oidcScopes;

export function issuerTemplateHasPlaceholder(template: string = oidcIssuerTemplate): boolean {
  return template.includes('{directoryId}');
}
