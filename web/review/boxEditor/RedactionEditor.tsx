import { useEffect, useId, useLayoutEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type PointerEvent } from 'react';
import { InfoTip } from '../../kit';
import {
  HANDLES,
  fitZoom,
  handleAnchor,
  isDrawnBox,
  moveRect,
  resizeRect,
  sameRect,
  spanRect,
  toPagePoint,
  type Handle,
  type Point,
  type Rect,
} from './boxGeometry';
import type { PageRaster } from '../redaction/pageRaster';
import type { ExemptionOption } from './exemptionOption';
import { canRedo, canUndo, currentBoxes, push, redo, replaceCurrent, undo, type BoxList, type EditorBox, type RedactionHistory } from './redactionHistory';
import './boxEditor.css';

export interface RedactionEditorProps {
  pages: readonly PageRaster[];
  history: RedactionHistory;
  onHistoryChange: (history: RedactionHistory) => void;
  selectedIndex: number | null;
  onSelectedIndexChange: (index: number | null) => void;
  exemptionOptions: readonly ExemptionOption[];
}

type Drag =
  | { kind: 'draw'; pointerId: number; pageIndex: number; start: Point }
  | { kind: 'move'; pointerId: number; index: number; pressed: Rect; start: Point; recorded: boolean }
  | { kind: 'resize'; pointerId: number; index: number; handle: Handle; pressed: Rect; start: Point; recorded: boolean };

interface Draft {
  pageIndex: number;
  rect: Rect;
}

const BOX_HINT = 'Drag to move · click to select';
const REASON_TIP =
  'Pick the reason that justifies removing this specific area. It is recorded with the redaction so the withholding notice and any appeal can cite which exemption covers which part of the page.';
const NO_REASON_WARNING =
  'Some boxes have no legal reason yet. Click a box to add the §87(2) reason that justifies removing it — this is what the withholding notice and any appeal will cite.';
const HISTORY_BUTTONS = [
  { label: 'Undo', hint: 'Undo (Ctrl/Cmd+Z)', keys: 'Control+Z Meta+Z', step: undo, possible: canUndo },
  { label: 'Redo', hint: 'Redo (Ctrl/Cmd+Shift+Z)', keys: 'Control+Shift+Z Meta+Shift+Z Control+Y Meta+Y', step: redo, possible: canRedo },
];
// Arrow keys nudge a focused box; Shift makes the step larger.
const NUDGE = 1;
const NUDGE_LARGE = 10;

const pageSize = (page: PageRaster) => ({ width: page.displayWidth, height: page.displayHeight });
const percent = (value: number, whole: number) => `${whole > 0 ? (value / whole) * 100 : 0}%`;
const rectOf = ({ x, y, width, height }: Rect): Rect => ({ x, y, width, height });

function withBox(boxes: BoxList, index: number, box: EditorBox): BoxList {
  return boxes.map((b, i) => (i === index ? box : b));
}

function typedIntoField(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(target.tagName);
}

/** Draws, moves and resizes redaction boxes over page rasters; the caller owns history and selection. */
export function RedactionEditor(props: RedactionEditorProps) {
  // the reason list is named by the title shown above it
  const reasonTitleId = useId();
  const { pages, history, selectedIndex, exemptionOptions } = props;
  const boxes = currentBoxes(history);
  const selectedBox = selectedIndex === null ? undefined : boxes[selectedIndex];
  const [draft, setDraft] = useState<Draft | null>(null);
  const [zoom, setZoom] = useState(1);
  const drag = useRef<Drag | null>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const areaRef = useRef<HTMLDivElement>(null);
  const pageRefs = useRef<(HTMLDivElement | null)[]>([]);
  const boxRefs = useRef<(HTMLButtonElement | null)[]>([]);
  const focusBox = useRef<number | null>(null);
  // pointer and key events can outrun a render, so they read and write the latest values here
  const latest = useRef(props);
  useLayoutEffect(() => {
    latest.current = props;
  });

  const commit = (next: RedactionHistory) => {
    latest.current = { ...latest.current, history: next };
    latest.current.onHistoryChange(next);
  };
  const select = (index: number | null) => {
    latest.current = { ...latest.current, selectedIndex: index };
    latest.current.onSelectedIndexChange(index);
  };
  const current = () => currentBoxes(latest.current.history);

  const removeBox = (index: number) => {
    // keep focus in the editor when the focused box or its card goes away
    if (rootRef.current?.contains(document.activeElement)) rootRef.current.focus();
    commit(
      push(
        latest.current.history,
        current().filter((_, i) => i !== index),
      ),
    );
    select(null);
  };
  const stepHistory = (step: typeof undo) => {
    commit(step(latest.current.history));
    select(null);
  };

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const key = event.key.toLowerCase();
      const modified = event.ctrlKey || event.metaKey;
      if (modified && key === 'z' && !event.shiftKey) {
        event.preventDefault();
        stepHistory(undo);
      } else if (modified && ((key === 'z' && event.shiftKey) || key === 'y')) {
        event.preventDefault();
        stepHistory(redo);
      } else if ((event.key === 'Delete' || event.key === 'Backspace') && !typedIntoField(event.target)) {
        const index = latest.current.selectedIndex;
        if (index === null || current()[index] === undefined) return;
        event.preventDefault();
        removeBox(index);
      }
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
    // the handler reads everything through `latest`, so it is added once
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    const area = areaRef.current;
    if (area === null || typeof ResizeObserver === 'undefined') return;
    const measure = () => {
      const style = getComputedStyle(area);
      const available = area.clientWidth - parseFloat(style.paddingLeft || '0') - parseFloat(style.paddingRight || '0');
      setZoom(
        fitZoom(
          available,
          pages.map((p) => ({ width: p.displayWidth })),
        ),
      );
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(area);
    return () => observer.disconnect();
  }, [pages]);

  useLayoutEffect(() => {
    if (focusBox.current === null) return;
    boxRefs.current[focusBox.current]?.focus();
    focusBox.current = null;
  });

  const pointOn = (pageIndex: number, event: PointerEvent): Point | undefined => {
    const element = pageRefs.current[pageIndex];
    const page = pages[pageIndex];
    if (element == null || page === undefined) return undefined;
    const shown = element.getBoundingClientRect();
    return toPagePoint({ x: event.clientX - shown.left, y: event.clientY - shown.top }, shown, pageSize(page));
  };

  const startDrag = (pageIndex: number, event: PointerEvent, next: Drag) => {
    drag.current = next;
    const element = pageRefs.current[pageIndex];
    // the page keeps receiving the pointer even when it leaves the box or the page
    if (element && 'setPointerCapture' in element) {
      try {
        element.setPointerCapture(event.pointerId);
      } catch {
        // a pointer that already ended cannot be captured; the drag ends with it
      }
    }
  };

  const onPagePointerDown = (pageIndex: number, event: PointerEvent) => {
    if (event.button !== 0) return;
    const start = pointOn(pageIndex, event);
    if (start === undefined) return;
    startDrag(pageIndex, event, { kind: 'draw', pointerId: event.pointerId, pageIndex, start });
    setDraft({ pageIndex, rect: spanRect(start, start) });
  };

  const onBoxPointerDown = (index: number, event: PointerEvent, handle?: Handle) => {
    if (event.button !== 0) return;
    event.stopPropagation();
    const box = current()[index];
    const start = box && pointOn(box.pageIndex, event);
    if (box === undefined || start === undefined) return;
    select(index);
    const common = { pointerId: event.pointerId, index, pressed: rectOf(box), start, recorded: false };
    startDrag(box.pageIndex, event, handle === undefined ? { kind: 'move', ...common } : { kind: 'resize', handle, ...common });
  };

  const onPagePointerMove = (pageIndex: number, event: PointerEvent) => {
    const active = drag.current;
    const page = pages[pageIndex];
    if (active === null || active.pointerId !== event.pointerId || page === undefined) return;
    const point = pointOn(pageIndex, event);
    if (point === undefined) return;
    if (active.kind === 'draw') {
      setDraft({ pageIndex, rect: spanRect(active.start, point) });
      return;
    }
    const shift = { x: point.x - active.start.x, y: point.y - active.start.y };
    const rect = active.kind === 'move' ? moveRect(active.pressed, shift, pageSize(page)) : resizeRect(active.pressed, active.handle, shift, pageSize(page));
    const box = current()[active.index];
    if (box === undefined || (!active.recorded && sameRect(rect, active.pressed))) return;
    const list = withBox(current(), active.index, { ...box, ...rect });
    // the first change of a drag is a step; its later changes rewrite that step
    commit(active.recorded ? replaceCurrent(latest.current.history, list) : push(latest.current.history, list));
    active.recorded = true;
  };

  const onPagePointerUp = (pageIndex: number, event: PointerEvent) => {
    const active = drag.current;
    if (active === null || active.pointerId !== event.pointerId) return;
    drag.current = null;
    setDraft(null);
    if (active.kind !== 'draw') return;
    const end = pointOn(pageIndex, event) ?? active.start;
    const rect = spanRect(active.start, end);
    if (!isDrawnBox(rect)) return;
    const list = current();
    commit(push(latest.current.history, [...list, { pageIndex, ...rect }]));
    select(list.length);
  };

  const onPointerCancel = () => {
    drag.current = null;
    setDraft(null);
  };

  const addBoxFromKeyboard = (pageIndex: number) => {
    const page = pages[pageIndex];
    if (page === undefined) return;
    const width = Math.min(120, page.displayWidth / 3);
    const height = Math.min(40, page.displayHeight / 6);
    const list = current();
    const box = { pageIndex, x: (page.displayWidth - width) / 2, y: (page.displayHeight - height) / 2, width, height };
    commit(push(latest.current.history, [...list, box]));
    focusBox.current = list.length;
    select(list.length);
  };

  const onBoxKeyDown = (index: number, event: ReactKeyboardEvent) => {
    const direction: Partial<Record<string, Point>> = {
      ArrowLeft: { x: -1, y: 0 },
      ArrowRight: { x: 1, y: 0 },
      ArrowUp: { x: 0, y: -1 },
      ArrowDown: { x: 0, y: 1 },
    };
    const unit = direction[event.key];
    const box = current()[index];
    const page = box && pages[box.pageIndex];
    if (unit === undefined || box === undefined || page === undefined) return;
    event.preventDefault();
    const step = event.shiftKey ? NUDGE_LARGE : NUDGE;
    const shift = { x: unit.x * step, y: unit.y * step };
    // Alt moves the right and bottom edges, as the south-east handle does
    const rect = event.altKey ? resizeRect(box, 'se', shift, pageSize(page)) : moveRect(box, shift, pageSize(page));
    if (sameRect(rect, box)) return;
    commit(push(latest.current.history, withBox(current(), index, { ...box, ...rect })));
    select(index);
  };

  const setReason = (index: number, exemptionId: string) => {
    const box = current()[index];
    if (box === undefined) return;
    const { exemptionId: _previous, ...rest } = box;
    commit(push(latest.current.history, withBox(current(), index, exemptionId === '' ? rest : { ...rest, exemptionId })));
  };

  const markUnreasoned = exemptionOptions.length > 0;
  const anyUnreasoned = markUnreasoned && boxes.some((b) => b.exemptionId == null);

  return (
    <div className="box-editor" ref={rootRef} tabIndex={-1} role="group" aria-label="Redaction boxes">
      <div className="box-editor-toolbar">
        {HISTORY_BUTTONS.map(({ label, hint, keys, step, possible }) => (
          <button
            key={label}
            type="button"
            className="btn btn-quiet btn-sm"
            title={hint}
            aria-keyshortcuts={keys}
            disabled={!possible(history)}
            onClick={() => stepHistory(step)}
          >
            {label}
          </button>
        ))}
      </div>
      <div className="box-editor-area" ref={areaRef}>
        {pages.map((page, pageIndex) => (
          <div className="box-editor-sheet" key={pageIndex}>
            <div className="box-editor-page-bar">
              <span className="mono">
                Page {pageIndex + 1} of {pages.length}
              </span>
              <button
                type="button"
                className="btn btn-quiet btn-sm"
                aria-label={`Add a box on page ${pageIndex + 1}`}
                onClick={() => addBoxFromKeyboard(pageIndex)}
              >
                Add a box
              </button>
            </div>
            <div
              className="box-editor-page"
              data-page-index={pageIndex}
              ref={(element) => {
                pageRefs.current[pageIndex] = element;
              }}
              style={{ width: page.displayWidth * zoom, height: page.displayHeight * zoom }}
              onPointerDown={(e) => onPagePointerDown(pageIndex, e)}
              onPointerMove={(e) => onPagePointerMove(pageIndex, e)}
              onPointerUp={(e) => onPagePointerUp(pageIndex, e)}
              onPointerCancel={onPointerCancel}
            >
              <PageCanvas page={page} />
              {boxes.map((box, index) =>
                box.pageIndex !== pageIndex ? null : (
                  <button
                    type="button"
                    key={index}
                    ref={(element) => {
                      boxRefs.current[index] = element;
                    }}
                    className={['box-editor-box', index === selectedIndex && 'is-selected', markUnreasoned && box.exemptionId == null && 'is-unreasoned']
                      .filter(Boolean)
                      .join(' ')}
                    style={placement(box, page)}
                    title={BOX_HINT}
                    aria-label={`Box ${index + 1} on page ${pageIndex + 1}${markUnreasoned && box.exemptionId == null ? ', no legal reason yet' : ''}`}
                    aria-pressed={index === selectedIndex}
                    onPointerDown={(e) => onBoxPointerDown(index, e)}
                    onFocus={() => select(index)}
                    onKeyDown={(e) => onBoxKeyDown(index, e)}
                  />
                ),
              )}
              {selectedBox?.pageIndex === pageIndex &&
                selectedIndex !== null &&
                HANDLES.map((handle) => {
                  const anchor = handleAnchor(handle);
                  return (
                    <div
                      key={handle}
                      aria-hidden="true"
                      data-handle={handle}
                      className={`box-editor-handle box-editor-handle-${handle}`}
                      style={{
                        left: percent(selectedBox.x + anchor.x * selectedBox.width, page.displayWidth),
                        top: percent(selectedBox.y + anchor.y * selectedBox.height, page.displayHeight),
                      }}
                      onPointerDown={(e) => onBoxPointerDown(selectedIndex, e, handle)}
                    />
                  );
                })}
              {draft?.pageIndex === pageIndex && <div className="box-editor-draft" style={placement(draft.rect, page)} />}
            </div>
          </div>
        ))}
      </div>
      {anyUnreasoned && <p className="box-editor-warning">{NO_REASON_WARNING}</p>}
      {selectedBox !== undefined && selectedIndex !== null && (
        <div className="card card-pad box-editor-reason">
          <p className="box-editor-reason-title">
            <span id={reasonTitleId}>This box&apos;s legal reason</span>
            <InfoTip label="About a box's legal reason" citation="§87(2)">
              {REASON_TIP}
            </InfoTip>
          </p>
          {exemptionOptions.length === 0 ? (
            <p className="muted">No reasons are available yet.</p>
          ) : (
            <select aria-labelledby={reasonTitleId} value={selectedBox.exemptionId ?? ''} onChange={(e) => setReason(selectedIndex, e.currentTarget.value)}>
              <option value="">No reason yet</option>
              {exemptionOptions.map((option) => (
                <option key={option.id} value={option.id}>
                  {option.citation} — {option.label}
                </option>
              ))}
            </select>
          )}
          <button type="button" className="btn btn-danger-quiet btn-sm" onClick={() => removeBox(selectedIndex)}>
            Remove this box
          </button>
        </div>
      )}
    </div>
  );
}

function placement(rect: Rect, page: PageRaster) {
  return {
    left: percent(rect.x, page.displayWidth),
    top: percent(rect.y, page.displayHeight),
    width: percent(rect.width, page.displayWidth),
    height: percent(rect.height, page.displayHeight),
  };
}

/** The page's pixels at device resolution, shown at the page's on-screen size. */
function PageCanvas({ page }: { page: PageRaster }) {
  const ref = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const canvas = ref.current;
    if (canvas === null || page.rgba.length !== page.width * page.height * 4 || page.width === 0) return;
    const context = canvas.getContext('2d');
    context?.putImageData(new ImageData(new Uint8ClampedArray(page.rgba), page.width, page.height), 0, 0);
  }, [page]);
  return <canvas ref={ref} className="box-editor-canvas" width={page.width} height={page.height} aria-hidden="true" />;
}
