// The one rule for a requester's e-mail, the service's own: the staff form and the public
// form check it before anything is written.
/** One "@" with text on both sides, no blanks or control characters, at most 320 bytes. */
export function isRequesterEmail(email: string): boolean {
  const at = email.indexOf('@');
  return (
    new TextEncoder().encode(email).length <= 320 &&
    at > 0 &&
    at < email.length - 1 &&
    email.indexOf('@', at + 1) === -1 &&
    // eslint-disable-next-line no-control-regex
    !/[ \u0000-\u001f\u007f]/.test(email)
  );
}
