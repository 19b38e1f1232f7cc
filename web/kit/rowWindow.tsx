// A long table draws only the rows in view: spacer rows stand for the rest, so the scroll
// region keeps the whole table's height and the browser's own scrolling.
import { useVirtualizer, type VirtualItem } from '@tanstack/react-virtual';
import { useRef, type KeyboardEvent, type RefCallback, type RefObject } from 'react';

export interface RowWindow {
  /** for the table's ScrollTable */
  scroller: RefObject<HTMLDivElement | null>;
  onKeyDown: (e: KeyboardEvent<HTMLDivElement>) => void;
  drawn: VirtualItem[];
  /** each drawn row's ref, with `data-index` set to its index */
  measure: RefCallback<HTMLTableRowElement>;
  above: number;
  below: number;
}

/** `keyOf(i)` names row i; rows are measured as they are drawn. */
export function useRowWindow(count: number, keyOf: (index: number) => string | number, estimate = 41): RowWindow {
  const scroller = useRef<HTMLDivElement>(null);
  const rowWindow = useVirtualizer({ count, getScrollElement: () => scroller.current, estimateSize: () => estimate, overscan: 12, getItemKey: keyOf });
  const drawn = rowWindow.getVirtualItems();
  const above = drawn[0]?.start ?? 0;
  const below = drawn.length === 0 ? 0 : rowWindow.getTotalSize() - (drawn[drawn.length - 1]?.end ?? 0);

  // Home and End go to the first and last row: the end moves while the rows drawn there are
  // measured, so it is followed until it stays put
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const region = scroller.current;
    if ((e.key !== 'Home' && e.key !== 'End') || e.altKey || e.metaKey || e.shiftKey || region === null || e.target !== region) return;
    e.preventDefault();
    if (e.key === 'Home') {
      region.scrollTop = 0;
      return;
    }
    let frames = 0;
    const follow = () => {
      region.scrollTop = region.scrollHeight;
      if (++frames < 30) requestAnimationFrame(() => region.scrollTop + region.clientHeight < region.scrollHeight - 1 && follow());
    };
    follow();
  };
  return { scroller, onKeyDown, drawn, measure: rowWindow.measureElement, above, below };
}

/** Stands for the rows not drawn above or below the window; nothing when there are none. */
export function SpacerRow({ height, columns }: { height: number; columns: number }) {
  if (height <= 0) return null;
  return (
    <tr aria-hidden="true" className="row-spacer" style={{ height }}>
      <td colSpan={columns} />
    </tr>
  );
}
