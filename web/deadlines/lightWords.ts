// The words every screen shows for a deadline light. Pills and read-outs set them in
// capitals themselves, so the text stays readable to a screen reader.
import type { DeadlineLight } from './calendar';

export const LIGHT_WORDS: Readonly<Record<DeadlineLight, string>> = {
  ok: 'On track',
  warn: 'Due soon',
  over: 'Overdue',
  neutral: '—',
};

/** A neutral light in a list where every row has a light pill: says why, not a dash. */
export const NO_DEADLINE_WORD = 'No deadline';
