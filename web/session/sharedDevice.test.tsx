import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  isKioskShared,
  KIOSK_SHARED_KEY,
  kioskStepUpRequirement,
  SESSION_EXPIRED_TEXT,
  stepUpActionFor,
  StepUpDialog,
  TICK_TO_CONFIRM_TEXT,
} from './sharedDevice';

afterEach(() => sessionStorage.clear());

describe('shared-device marker and requirement', () => {
  it.each<[string | null, boolean]>([
    [null, false],
    ['1', true],
    ['true', false],
    ['0', false],
  ])('marker %j -> shared %s', (value, shared) => {
    if (value !== null) sessionStorage.setItem(KIOSK_SHARED_KEY, value);
    expect(isKioskShared()).toBe(shared);
  });

  it('a failing session storage counts as not shared', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    expect(isKioskShared()).toBe(false);
  });

  it.each<[string, ReturnType<typeof stepUpActionFor>]>([
    ['cleared', 'file-clear'],
    ['withheld', 'file-withhold'],
    ['needs_redaction', undefined],
    ['discarded', undefined],
  ])('decision %s -> %s', (decision, action) => {
    expect(stepUpActionFor(decision)).toBe(action);
  });

  it('only a guarded action on a shared device needs the step', () => {
    expect(kioskStepUpRequirement('file-clear', true)).toEqual({ required: true, reasons: ['shared-profile-device'] });
    expect(kioskStepUpRequirement('file-clear', false)).toEqual({ required: false, reasons: [] });
    expect(kioskStepUpRequirement(undefined, true)).toEqual({ required: false, reasons: [] });
  });
});

describe('StepUpDialog', () => {
  const alert = () => screen.getByRole('alert').textContent;

  it('names the action and runs it only after the box is ticked and the session stands', async () => {
    const onConfirm = vi.fn();
    const user = userEvent.setup();
    render(
      <StepUpDialog
        action="file-clear"
        reasons={['shared-profile-device']}
        onConfirm={onConfirm}
        onCancel={vi.fn()}
        checkSession={() => Promise.resolve(true)}
      />,
    );
    expect(screen.getByRole('dialog', { name: 'Confirm your identity' }).textContent).toContain(
      'This is a shared front-desk device. Confirm you are the signed-in user before you clear this file for release.',
    );
    await user.click(screen.getByRole('button', { name: 'Confirm & continue' }));
    expect(alert()).toBe(TICK_TO_CONFIRM_TEXT);
    expect(onConfirm).not.toHaveBeenCalled();

    await user.click(screen.getByRole('checkbox', { name: 'I confirm I am the signed-in user performing this action.' }));
    await user.click(screen.getByRole('button', { name: 'Confirm & continue' }));
    expect(onConfirm).toHaveBeenCalledTimes(1);
    expect((screen.getByRole('checkbox') as HTMLInputElement).checked).toBe(false);
  });

  it.each<[string, () => Promise<boolean>, () => Promise<void>, string]>([
    ['no access token', () => Promise.resolve(false), () => Promise.resolve(), SESSION_EXPIRED_TEXT],
    [
      'the decision fails',
      () => Promise.resolve(true),
      () => Promise.reject(new Error('Failed to fetch')),
      "Can't reach the server. Check your internet connection and try again.",
    ],
  ])('shows the failure when %s', async (_name, checkSession, onConfirm, text) => {
    const user = userEvent.setup();
    render(<StepUpDialog action="release-delivery" reasons={[]} onConfirm={onConfirm} onCancel={vi.fn()} checkSession={checkSession} />);
    expect(screen.getByRole('dialog').textContent).toContain('Re-confirmation is required. Confirm you are the signed-in user before you send this release.');
    await user.click(screen.getByRole('checkbox'));
    await act(async () => user.click(screen.getByRole('button', { name: 'Confirm & continue' })));
    expect(alert()).toBe(text);
  });
});
