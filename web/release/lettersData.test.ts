import { describe, expect, it, vi } from 'vitest';
import { customMutations } from '../data/customMutations';
import { sendOutcome } from '../letters/composer';
import { sendComposedLetter } from './lettersData';

vi.mock('../data/customMutations', () => ({ customMutations: { sendLetter: vi.fn() } }));

describe('sending a composed letter', () => {
  const letter = { kind: 'denial' as const, subject: 'S', body: 'B' };
  const answer = (res: object) => vi.mocked(customMutations.sendLetter).mockResolvedValueOnce(res);

  it('sends the letter by email with only the arguments given, and reads the answer', async () => {
    answer({ data: '{"id":"L1","channel":"email","state":"failed","detail":"relay down"}' });
    expect(await sendComposedLetter({ letter, recipientEmail: 'a@example.org', requestId: 'R1' })).toEqual({
      id: 'L1',
      channel: 'email',
      state: 'failed',
      detail: 'relay down',
    });
    expect(customMutations.sendLetter).toHaveBeenLastCalledWith({
      kind: 'denial',
      subject: 'S',
      body: 'B',
      channel: 'email',
      recipientEmail: 'a@example.org',
      requestId: 'R1',
    });
    answer({ data: '{"id":7,"detail":3}' });
    const odd = await sendComposedLetter({ letter });
    expect(odd).toEqual({ id: '', channel: '', state: '' });
    // an answer without a state is not taken as sent
    expect(sendOutcome(odd)).toBe('unknown');
    expect(sendOutcome({ id: 'x', channel: 'email', state: 'sent' })).toBe('sent');
  });

  it.each([
    [{ errors: [{ message: 'one' }, { message: 'two' }] }, 'one; two'],
    [{ data: null }, 'sendLetter returned no result'],
    [{ data: 'not json' }, 'sendLetter returned a result that is not JSON'],
  ])('fails on %j', async (res, message) => {
    answer(res);
    await expect(sendComposedLetter({ letter })).rejects.toThrow(message);
  });
});
