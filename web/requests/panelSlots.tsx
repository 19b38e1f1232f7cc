// The slots of the request page that the fee, release, letter and appeal panels fill.
// Each panel gets what the page loaded and runs its writes through `runWrite`, so the
// page's one busy flag, one error banner and reload-after-write hold for all of them.
import type { ReactNode } from 'react';
import { ErrorBanner } from '../kit';
import { RequestAppealPanel } from '../appeals/AppealPanel';
import { RequestLetterPanel } from '../release/letters/SendLetterPanel';
import { RequestReleasePanel } from '../release/ReleasePanel';
import type { BusinessCalendar } from '../deadlines/calendar';
import type { DeadlineClock } from '../deadlines/clock';
import type { Request, Tenant } from '../data/models.generated';
import type { ClockWriteContext } from './clockWrite';
import { RequestFeesPanel } from './FeesPanel';
import type { LoadedRequestPage, RoleGates } from './requestPageData';

export interface RequestPanelProps {
  request: Request;
  loaded: LoadedRequestPage;
  clockState: DeadlineClock | undefined;
  tenant: Tenant | null;
  calendar: BusinessCalendar;
  /** Undefined until the agency's calendar and zone have loaded: no clock write before. */
  clock: ClockWriteContext | undefined;
  today: string;
  gates: RoleGates;
  busy: boolean;
  /**
   * Busy on, error cleared, the write, then a reload; on failure the page reloads first
   * and then shows the error.
   */
  /** True once the write went through (and the page reloaded). */
  runWrite: (write: () => Promise<void>) => Promise<boolean>;
  /** The navigation state that handed the letter panel its initial composer, once. */
  letterPrefill?: unknown;
  /** Reads the page again without a write of its own (after a letter went out through its card). */
  reload?: () => Promise<void>;
  /** An instant as the page shows it, in the agency's zone once known. */
  zoneTime: (instant: string | null | undefined) => string;
  /** The release panel's "delivered to" address, which the page's load fills in while it is empty. */
  release: ReleaseAddress;
}

export interface ReleaseAddress {
  deliveredTo: string;
  /** The user typed it, so it replaces a package's own address when marking it sent. */
  edited: boolean;
  edit: (value: string) => void;
}

export type RequestPanel = (props: RequestPanelProps) => ReactNode;

export interface PanelSlot {
  anchor: 'rd-fees' | 'rd-release' | 'rd-letter' | 'rd-appeal';
  title: string;
}

export const PANEL_SLOTS: readonly PanelSlot[] = [
  { anchor: 'rd-fees', title: 'Fees' },
  { anchor: 'rd-release', title: 'Release' },
  { anchor: 'rd-letter', title: 'Send a letter' },
  { anchor: 'rd-appeal', title: 'Appeal' },
];

/** Panels that exist so far, by slot; an empty slot keeps its anchor and heading. */
export const REQUEST_PANELS: Partial<Record<PanelSlot['anchor'], RequestPanel>> = {
  'rd-fees': RequestFeesPanel,
  'rd-release': RequestReleasePanel,
  'rd-letter': RequestLetterPanel,
  'rd-appeal': RequestAppealPanel,
};

/** A slot and its panel; `error` is the refusal of a write made in the panel, shown in it. */
export function PanelSlotSection({ slot, props, error = null }: { slot: PanelSlot; props: RequestPanelProps; error?: string | null }) {
  const Panel = REQUEST_PANELS[slot.anchor];
  return (
    <section className="card card-pad rd-section" id={slot.anchor} data-panel-slot={slot.anchor} aria-label={slot.title}>
      {Panel === undefined ? <h2>{slot.title}</h2> : <Panel {...props} />}
      <ErrorBanner text={error} />
    </section>
  );
}
