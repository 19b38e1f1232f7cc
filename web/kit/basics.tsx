import { cloneElement, isValidElement, useId, type CSSProperties, type KeyboardEventHandler, type ReactNode, type Ref } from 'react';
import { Link } from 'react-router';
import { usePageTitle } from './pageTitle';

export type PillState = 'ok' | 'warn' | 'over' | 'neutral' | (string & {});

export interface StatusPillProps {
  state: PillState;
  label: ReactNode;
  size?: 'md' | 'sm';
}

export function StatusPill({ state, label, size = 'md' }: StatusPillProps) {
  const className = ['pill', `pill-${state}`, size === 'sm' && 'pill-sm'].filter(Boolean).join(' ');
  return (
    <span className={className} data-state={state}>
      {label}
    </span>
  );
}

export type KickerTone = 'faint' | 'brass' | 'seal' | 'over';

export interface StepHeaderProps {
  kicker?: ReactNode;
  title: ReactNode;
  lede?: ReactNode;
  kickerTone?: KickerTone;
  /** The page's name in the document title where it says more than the heading (a page's section). */
  documentTitle?: string;
}

/** The page's heading; a text title also names the page in the document title. */
export function StepHeader({ kicker, title, lede, kickerTone = 'faint', documentTitle }: StepHeaderProps) {
  usePageTitle(documentTitle ?? (typeof title === 'string' ? title : undefined));
  return (
    <header className="step-header">
      {kicker !== undefined && <p className={`step-kicker mono step-kicker-${kickerTone}`}>{kicker}</p>}
      <h1 className="step-title">{title}</h1>
      {lede !== undefined && <p className="step-lede">{lede}</p>}
    </header>
  );
}

export interface BreadcrumbItem {
  label: ReactNode;
  to?: string;
}

export interface BreadcrumbsProps {
  items: readonly BreadcrumbItem[];
  label?: string;
}

export function Breadcrumbs({ items, label = 'Breadcrumb' }: BreadcrumbsProps) {
  return (
    <nav className="breadcrumb" aria-label={label}>
      <ol className="breadcrumb-list">
        {items.map((item, index) => {
          const last = index === items.length - 1;
          return (
            <li className="breadcrumb-item" key={index} aria-current={last ? 'page' : undefined}>
              {item.to !== undefined && !last ? (
                <Link className="breadcrumb-link" to={item.to}>
                  {item.label}
                </Link>
              ) : (
                item.label
              )}
            </li>
          );
        })}
      </ol>
    </nav>
  );
}

export interface EmptyStateProps {
  icon?: ReactNode;
  title: ReactNode;
  body?: ReactNode;
  action?: ReactNode;
}

export function EmptyState({ icon, title, body, action }: EmptyStateProps) {
  return (
    <div className="empty-state">
      {icon !== undefined && (
        <div className="empty-icon" aria-hidden="true">
          {icon}
        </div>
      )}
      <p className="empty-title">{title}</p>
      {body !== undefined && <div className="empty-body">{body}</div>}
      {action !== undefined && <div className="empty-action">{action}</div>}
    </div>
  );
}

export interface ScrollTableProps {
  /** Accessible name of the scroll region. */
  label: string;
  children: ReactNode;
  className?: string;
  style?: CSSProperties;
  /** The region itself, for a table that draws only the rows in view. */
  ref?: Ref<HTMLDivElement>;
  onKeyDown?: KeyboardEventHandler<HTMLDivElement>;
  /**
   * Where the region is narrow, the table's rows stack into lines labelled by each cell's
   * `data-label`, so no column and no action is left past the edge.
   */
  reflow?: boolean;
}

/** A keyboard-scrollable region around a wide table or a long list. */
export function ScrollTable({ label, children, className, style, ref, onKeyDown, reflow = false }: ScrollTableProps) {
  return (
    <div
      ref={ref}
      onKeyDown={onKeyDown}
      className={['table-scroll', reflow && 'table-reflow', className].filter(Boolean).join(' ')}
      role="region"
      aria-label={label}
      tabIndex={0}
      style={style}
    >
      {children}
    </div>
  );
}

export interface FormFieldProps {
  label: ReactNode;
  required?: boolean;
  hint?: ReactNode;
  error?: ReactNode;
  row?: boolean;
  /**
   * An info tip beside the label. It sits outside the label element, which would otherwise
   * name the tip's button rather than the field; the field is named by the label's text.
   */
  tip?: ReactNode;
  children: ReactNode;
}

/** Marks a field as required: a star to see, "required" to hear, never "star". */
export function RequiredMark() {
  return (
    <>
      <span className="req-asterisk" aria-hidden="true">
        {' *'}
      </span>
      <span className="sr-only"> (required)</span>
    </>
  );
}

export function FormField({ label, required = false, hint, error, row = false, tip, children }: FormFieldProps) {
  const labelId = useId();
  const className = row ? 'field field-row' : 'field';
  const marks = (
    <>
      {required && <RequiredMark />}
      {hint !== undefined && <span className="field-hint">{hint}</span>}
    </>
  );
  const errorLine = error !== undefined && error !== null && error !== '' && (
    <span className="form-error" role="alert">
      {error}
    </span>
  );
  if (tip !== undefined && isValidElement<{ 'aria-labelledby'?: string }>(children)) {
    return (
      <div className={className}>
        <span className="field-label">
          <span id={labelId}>{label}</span> {tip}
          {marks}
        </span>
        {cloneElement(children, { 'aria-labelledby': labelId })}
        {errorLine}
      </div>
    );
  }
  return (
    <label className={className}>
      <span className="field-label">
        {label}
        {marks}
      </span>
      {children}
      {errorLine}
    </label>
  );
}
