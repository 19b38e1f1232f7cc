import type { CSSProperties, ReactNode, Ref } from 'react';

export type BannerTone = 'over' | 'warn' | 'info' | 'ok' | 'campaign';
export type BannerElement = 'div' | 'section' | 'aside' | 'p' | 'li';

export interface BannerProps {
  tone: BannerTone;
  title?: ReactNode;
  icon?: ReactNode;
  children?: ReactNode;
  actions?: ReactNode;
  /** Content alone, displayed as a block (no icon, title or actions). */
  block?: boolean;
  as?: BannerElement;
  id?: string;
  tabIndex?: number;
  style?: CSSProperties;
  className?: string;
  'aria-label'?: string;
  ref?: Ref<HTMLElement>;
  /**
   * False for a notice that is part of the page as it opens rather than news of something
   * that just happened: it is a note, which a screen reader reads in its place, not a live region.
   */
  live?: boolean;
}

/** Over and warn interrupt the screen reader; the other tones wait their turn. */
export function bannerRole(tone: BannerTone): 'alert' | 'status' {
  return tone === 'over' || tone === 'warn' ? 'alert' : 'status';
}

export function Banner({
  tone,
  title,
  icon,
  children,
  actions,
  block = false,
  as: Element = 'div',
  id,
  tabIndex,
  style,
  className,
  'aria-label': ariaLabel,
  ref,
  live = true,
}: BannerProps) {
  const classes = ['banner', `banner-${tone}`, className].filter(Boolean).join(' ');
  const common = {
    className: classes,
    role: live ? bannerRole(tone) : 'note',
    id,
    tabIndex,
    'aria-label': ariaLabel,
    // the union of element kinds has no common ref type; every kind is an HTMLElement
    ref: ref as Ref<never>,
  };
  if (block) {
    return (
      <Element {...common} style={{ ...style, display: 'block' }}>
        {children}
      </Element>
    );
  }
  const Inner = Element === 'p' ? 'span' : 'div';
  return (
    <Element {...common} style={style}>
      {icon !== undefined && (
        <span className="banner-icon" aria-hidden="true">
          {icon}
        </span>
      )}
      <Inner className="banner-text">
        {title !== undefined && <strong>{title}</strong>}
        {children !== undefined && <Inner className="banner-body">{children}</Inner>}
      </Inner>
      {actions !== undefined && <Inner className="banner-actions">{actions}</Inner>}
    </Element>
  );
}

/** What a page says, in its place, to a role that may look but not act there. */
export function ReadOnlyNotice({ children }: { children: ReactNode }) {
  return (
    <Banner tone="info" live={false} title="Read-only">
      {children}
    </Banner>
  );
}
