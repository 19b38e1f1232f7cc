// A long table or list draws only the rows in view: spacers stand for the rest, so the scroll
// region keeps the whole list's height and the browser's own scrolling. Each drawn row is
// measured, so rows of varying height (a list of cards) take their own room.
import { useVirtualizer, type VirtualItem } from '@tanstack/react-virtual';
import { useCallback, useMemo, useRef, type KeyboardEvent, type ReactNode, type RefCallback, type RefObject } from 'react';
import { ScrollTable } from './basics';

export interface RowWindow {
  /** for the table's ScrollTable */
  scroller: RefObject<HTMLDivElement | null>;
  onKeyDown: (e: KeyboardEvent<HTMLDivElement>) => void;
  drawn: VirtualItem[];
  /** each drawn row's ref, with `data-index` set to its index */
  measure: RefCallback<HTMLElement>;
  above: number;
  below: number;
  /** the whole list's height, as measured and estimated so far */
  total: number;
  /**
   * Scrolls row `index` into view and resolves with its element once it is drawn (null when
   * it never is, or the window has gone): what is focused must be drawn first.
   */
  reveal: (index: number) => Promise<HTMLElement | null>;
}

export interface RowWindowOptions {
  /** a row's height before it is drawn and measured, the same for all or row by row */
  estimate?: number | ((index: number) => number);
  /** how many rows are drawn beyond each end of the view */
  overscan?: number;
}

/**
 * `keyOf(i)` names row i; rows are measured as they are drawn. Every row's place is worked
 * out again whenever `keyOf` is a new function: for a list of tens of thousands, pass one
 * that changes only with the rows (`useCallback`).
 */
export function useRowWindow(count: number, keyOf: (index: number) => string | number, options: RowWindowOptions = {}): RowWindow {
  const { estimate = 41, overscan = 12 } = options;
  const scroller = useRef<HTMLDivElement>(null);
  const estimateSize = useMemo(() => (typeof estimate === 'number' ? () => estimate : estimate), [estimate]);
  const rowWindow = useVirtualizer({
    count,
    getScrollElement: () => scroller.current,
    estimateSize,
    overscan,
    getItemKey: keyOf,
  });
  const drawn = rowWindow.getVirtualItems();
  const above = drawn[0]?.start ?? 0;
  const total = rowWindow.getTotalSize();
  const below = drawn.length === 0 ? 0 : total - (drawn[drawn.length - 1]?.end ?? 0);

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

  const reveal = useCallback(
    (index: number) =>
      new Promise<HTMLElement | null>((resolve) => {
        let frames = 0;
        const look = () => {
          const region = scroller.current;
          if (region === null || !region.isConnected || index < 0 || index >= rowWindow.options.count) return resolve(null);
          const row = region.querySelector<HTMLElement>(`[data-index="${index}"]`);
          if (row !== null) return resolve(row);
          if (++frames > 60) return resolve(null);
          rowWindow.scrollToIndex(index, { align: 'auto' });
          requestAnimationFrame(look);
        };
        look();
      }),
    [rowWindow],
  );
  return { scroller, onKeyDown, drawn, measure: rowWindow.measureElement, above, below, total, reveal };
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

export interface WindowedListProps {
  /** from `useRowWindow`, over the same `count` */
  rowWindow: RowWindow;
  count: number;
  /** the scroll region's accessible name */
  label: string;
  className?: string;
  /** what list item `index` holds */
  item: (index: number) => ReactNode;
}

/**
 * A long list (of cards, of messages) in its own scroll region, drawing only the items in
 * view. Each drawn item tells its place in the whole list, so a screen reader still hears
 * how many there are.
 */
export function WindowedList({ rowWindow, count, label, className, item }: WindowedListProps) {
  const spacer = (height: number) => height > 0 && <li aria-hidden="true" className="row-spacer" style={{ height }} />;
  return (
    <ScrollTable
      label={label}
      className={['list-scroll rows-windowed', className].filter(Boolean).join(' ')}
      ref={rowWindow.scroller}
      onKeyDown={rowWindow.onKeyDown}
    >
      {/* the list holds its whole height from the start: the region has room, so the window has
          rows to draw */}
      <ul className="windowed-list" style={{ minHeight: rowWindow.total }}>
        {spacer(rowWindow.above)}
        {rowWindow.drawn.map((v) => (
          <li key={v.key} data-index={v.index} ref={rowWindow.measure} aria-setsize={count} aria-posinset={v.index + 1}>
            {item(v.index)}
          </li>
        ))}
        {spacer(rowWindow.below)}
      </ul>
    </ScrollTable>
  );
}
