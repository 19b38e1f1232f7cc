/** Whether the identity client remembers a signed-in user on this device. */
export function remembersSignIn(): boolean {
  try {
    return Object.keys(localStorage).some((k) => k.startsWith('CognitoIdentityServiceProvider.') && k.endsWith('.LastAuthUser'));
  } catch {
    return false;
  }
}
