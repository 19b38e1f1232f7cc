// The statute pack's shapes: the law as data, the engine's compiled form, and the pin an
// agency holds. Kept apart so the built-in pack, the checks and the engine all read them
// without importing one another.
import type { DeadlineUnit, PackCalendar, Ymd } from './calendar';

export const DEADLINE_ANCHORS = [
  'deemed-receipt',
  'acknowledgment-date',
  'stated-approximate-date',
  'stated-date-certain',
  'denial-date',
  'appeal-receipt-date',
  'appeal-determination-date',
] as const;
export type DeadlineAnchor = (typeof DEADLINE_ANCHORS)[number];

export const DEADLINE_UNITS: readonly DeadlineUnit[] = ['business-days', 'calendar-days'];

export const DEADLINE_KINDS = ['deadline', 'ceiling', 'window'] as const;
export type DeadlineKind = (typeof DEADLINE_KINDS)[number];

export interface DeadlineRule {
  readonly rule: string;
  readonly duration: number;
  readonly unit: DeadlineUnit;
  readonly anchor: DeadlineAnchor;
  readonly kind?: DeadlineKind;
  readonly citation?: string;
  readonly notes?: string;
}

export interface StatuteInfo {
  readonly name: string;
  readonly citation: string;
  readonly sourceUrl?: string;
}

export interface Exemption {
  readonly id: string;
  readonly label: string;
  readonly citation: string;
  readonly paragraphRef: string;
  readonly notes?: string;
}

export interface ChangelogEntry {
  readonly version: string;
  readonly date: Ymd;
  readonly summary: string;
}

export interface StatutePack {
  readonly id: string;
  readonly version: string;
  readonly jurisdiction: string;
  readonly statute: StatuteInfo;
  readonly effectiveFrom?: Ymd;
  readonly deadlines: readonly DeadlineRule[];
  readonly calendar: PackCalendar;
  readonly exemptions: readonly Exemption[];
  readonly letterTemplatePack: string;
  readonly changelog: readonly ChangelogEntry[];
}

/** The engine's form of a pack. */
export interface CompiledStatutePack {
  readonly id: string;
  readonly version: string;
  readonly deadlines: readonly DeadlineRule[];
  readonly calendar: PackCalendar;
}

export interface PackVersion {
  readonly major: number;
  readonly minor: number;
  readonly patch: number;
}

export interface PackPin {
  readonly statutePackId?: string | null;
  readonly statutePackVersion?: string | null;
}

export interface PinnedChangelogEntry extends ChangelogEntry {
  readonly isCurrentPin: boolean;
}

export interface PackPinStatus {
  readonly packId: string;
  readonly jurisdiction: string;
  readonly statuteName: string;
  readonly statuteCitation: string;
  readonly pinnedVersion: string;
  readonly latestVersion: string;
  readonly updateAvailable: boolean;
  readonly pinnedVersionRecognized: boolean;
  readonly received: readonly PinnedChangelogEntry[];
  readonly pending: readonly PinnedChangelogEntry[];
}
