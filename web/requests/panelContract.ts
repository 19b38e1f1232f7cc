// What the request page hands each of its panels (fees, release, letter, appeal). It sits
// below the page and the panels so that each imports it and neither imports the other.
import type { ReactNode } from 'react';
import type { BusinessCalendar } from '../deadlines/calendar';
import type { DeadlineClock } from '../deadlines/clock';
import type { Request, Tenant } from '../data/models.generated';
import type { ClockWriteContext } from './clockWrite';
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
