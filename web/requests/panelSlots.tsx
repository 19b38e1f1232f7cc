// The slots of the request page that the fee, release, letter and appeal panels fill.
// Each panel gets what the page loaded and runs its writes through `runWrite`, so the
// page's one busy flag, one error banner and reload-after-write hold for all of them.
import { ErrorBanner } from '../kit';
import { RequestAppealPanel } from '../appeals/AppealPanel';
import { RequestLetterPanel } from '../release/letters/SendLetterPanel';
import { RequestReleasePanel } from '../release/ReleasePanel';
import { RequestFeesPanel } from './FeesPanel';
import type { RequestPanel, RequestPanelProps } from './panelContract';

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
