import { describe, expect, it } from 'vitest';
import { expandOidcIssuer, isMicrosoftIssuer } from './oidcIssuer';

describe('the issuer template', () => {
  it('puts the trimmed directory id in every placeholder and leaves a fixed template alone', () => {
    expect(expandOidcIssuer(' abc ', 'https://login.microsoftonline.com/{directoryId}/v2.0')).toBe('https://login.microsoftonline.com/abc/v2.0');
    expect(expandOidcIssuer('abc', 'https://idp.test/{directoryId}/{directoryId}')).toBe('https://idp.test/abc/abc');
    expect(expandOidcIssuer('abc', 'https://idp.test/fixed')).toBe('https://idp.test/fixed');
  });

  it.each([
    ['https://LOGIN.microsoftonline.com/{directoryId}/v2.0', true],
    ['https://idp.county.gov/{directoryId}', false],
    ['not an address', false],
  ])('%s counts as Microsoft: %s', (template, microsoft) => {
    expect(isMicrosoftIssuer(template)).toBe(microsoft);
  });
});
