import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { CODE_MISMATCH_TEXT, CODE_PROMPT_TEXT, type MfaAuth } from './mfa';
import { MfaEnrolmentScreen } from './MfaEnrolmentScreen';

function fakeAuth(overrides: Partial<MfaAuth> = {}) {
  const getSetupUri = vi.fn((app: string, account?: string) => new URL(`otpauth://totp/${app}:${account ?? ''}?secret=JBSWY3DPEHPK3PXP&issuer=${app}`));
  const auth = {
    setUpTOTP: vi.fn(() => Promise.resolve({ sharedSecret: 'JBSWY3DPEHPK3PXP', getSetupUri })),
    currentUserName: vi.fn(() => Promise.resolve('clerk@townofgrove.gov')),
    verifyTOTPSetup: vi.fn(() => Promise.resolve()),
    updateMFAPreference: vi.fn(() => Promise.resolve()),
    fetchMFAPreference: vi.fn(() => Promise.resolve({})),
    refreshSession: vi.fn(() => Promise.resolve()),
    ...overrides,
  } satisfies MfaAuth;
  return { auth, getSetupUri };
}

async function open(auth: MfaAuth) {
  const onEnrolled = vi.fn();
  const signOut = vi.fn();
  render(<MfaEnrolmentScreen auth={auth} onEnrolled={onEnrolled} signOut={signOut} />);
  await act(async () => {});
  return { onEnrolled, signOut, user: userEvent.setup() };
}

const alertText = () => screen.queryByRole('alert')?.textContent ?? null;
const codeField = () => screen.getByRole('textbox', { name: /Verification code/ });

describe('MfaEnrolmentScreen', () => {
  it('shows the QR code of the setup address for the issuer and user, and the key for manual entry', async () => {
    const { auth, getSetupUri } = fakeAuth();
    await open(auth);
    expect(getSetupUri).toHaveBeenCalledWith('Ledgrove', 'clerk@townofgrove.gov');
    expect(screen.getByTitle('TOTP enrollment QR code')).toBeTruthy();
    expect(screen.getByText('JBSWY3DPEHPK3PXP').className).toContain('mfa-key');
    expect(alertText()).toBeNull();
  });

  it('waits with "Preparing setup…" until the secret arrives', () => {
    const { auth } = fakeAuth({ setUpTOTP: () => new Promise(() => undefined) });
    render(<MfaEnrolmentScreen auth={auth} onEnrolled={vi.fn()} />);
    expect(screen.getByRole('status').textContent).toContain('Preparing setup…');
  });

  it.each(['12345', '12345a', '   '])('a code of %j asks for six digits without calling the service', async (typed) => {
    const { auth } = fakeAuth();
    const { user } = await open(auth);
    await user.type(codeField(), typed);
    await user.click(screen.getByRole('button', { name: 'Verify & continue' }));
    expect(alertText()).toBe(CODE_PROMPT_TEXT);
    expect(codeField().getAttribute('aria-invalid')).toBe('true');
    expect(auth.verifyTOTPSetup).not.toHaveBeenCalled();
  });

  it('a wrong code shows the mismatch text; the next code sets TOTP as preferred and opens the workspace', async () => {
    const verifyTOTPSetup = vi
      .fn<MfaAuth['verifyTOTPSetup']>()
      .mockRejectedValueOnce(Object.assign(new Error('Code mismatch'), { name: 'CodeMismatchException' }))
      .mockResolvedValueOnce(undefined);
    const refreshSession = vi.fn(() => Promise.resolve());
    const { auth } = fakeAuth({ verifyTOTPSetup, refreshSession });
    const { user, onEnrolled } = await open(auth);

    await user.type(codeField(), '111111');
    await user.click(screen.getByRole('button', { name: 'Verify & continue' }));
    expect(verifyTOTPSetup).toHaveBeenLastCalledWith({ code: '111111' });
    expect(alertText()).toBe(CODE_MISMATCH_TEXT);
    expect(auth.updateMFAPreference).not.toHaveBeenCalled();

    await user.clear(codeField());
    await user.type(codeField(), '222222');
    await user.click(screen.getByRole('button', { name: 'Verify & continue' }));
    expect(auth.updateMFAPreference).toHaveBeenCalledWith({ totp: 'PREFERRED' });
    expect(onEnrolled).toHaveBeenCalledTimes(1);
    // the tokens from before enrolment reach nothing else, so new ones come first
    expect(refreshSession.mock.invocationCallOrder[0]).toBeLessThan(onEnrolled.mock.invocationCallOrder[0]!);
  });

  it.each<[string, Partial<MfaAuth>]>([
    ['verification fails otherwise', { verifyTOTPSetup: () => Promise.reject(new Error('Failed to fetch')) }],
    ['setting the preference fails', { updateMFAPreference: () => Promise.reject(new Error('Failed to fetch')) }],
    ['new tokens cannot be had', { refreshSession: () => Promise.reject(new Error('Failed to fetch')) }],
  ])('when %s the friendly text shows and the workspace stays shut', async (_name, overrides) => {
    const { auth } = fakeAuth(overrides);
    const { user, onEnrolled } = await open(auth);
    await user.type(codeField(), '123456');
    await user.click(screen.getByRole('button', { name: 'Verify & continue' }));
    expect(alertText()).toBe("Can't reach the server. Check your internet connection and try again.");
    expect(onEnrolled).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'Verify & continue' })).toBeTruthy();
  });

  it('a failed setup offers "Try again" (focused) and "Sign out"; a retry that works shows the QR code', async () => {
    const setUpTOTP = vi.fn<MfaAuth['setUpTOTP']>().mockRejectedValueOnce(new Error('Failed to fetch'));
    const { auth } = fakeAuth();
    setUpTOTP.mockImplementation(auth.setUpTOTP);
    const { user, signOut } = await open({ ...auth, setUpTOTP });
    const retry = screen.getByRole('button', { name: 'Try again' });
    expect(document.activeElement).toBe(retry);
    expect(alertText()).toBe("Can't reach the server. Check your internet connection and try again.");
    expect(screen.queryByTitle('TOTP enrollment QR code')).toBeNull();

    await user.click(retry);
    expect(setUpTOTP).toHaveBeenCalledTimes(2);
    expect(screen.getByTitle('TOTP enrollment QR code')).toBeTruthy();
    expect(alertText()).toBeNull();

    await user.click(screen.getByRole('button', { name: 'Sign out' }));
    expect(signOut).toHaveBeenCalledTimes(1);
  });

  it('drops a setup result that arrives after the screen went away', async () => {
    let finish: (value: Awaited<ReturnType<MfaAuth['setUpTOTP']>>) => void = () => undefined;
    const { auth, getSetupUri } = fakeAuth();
    const pending = new Promise<Awaited<ReturnType<MfaAuth['setUpTOTP']>>>((resolve) => {
      finish = resolve;
    });
    const view = render(<MfaEnrolmentScreen auth={{ ...auth, setUpTOTP: () => pending }} onEnrolled={vi.fn()} />);
    view.unmount();
    await act(async () => finish({ sharedSecret: 'S', getSetupUri }));
    expect(getSetupUri).not.toHaveBeenCalled();
  });
});
