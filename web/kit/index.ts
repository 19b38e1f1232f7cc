export { DoneBanner, type DoneBannerProps } from './DoneBanner';
export { Banner, bannerRole, ReadOnlyNotice, type BannerProps, type BannerTone, type BannerElement } from './Banner';
export {
  Breadcrumbs,
  EmptyState,
  FormField,
  RequiredMark,
  ScrollTable,
  StatusPill,
  StepHeader,
  type BreadcrumbItem,
  type BreadcrumbsProps,
  type EmptyStateProps,
  type FormFieldProps,
  type KickerTone,
  type PillState,
  type ScrollTableProps,
  type StatusPillProps,
  type StepHeaderProps,
} from './basics';
export { DeadlineInstrument, type DeadlineInstrumentProps, type InstrumentState } from './DeadlineInstrument';
export { InfoGlyph, InfoTip, type InfoTipPlacement, type InfoTipProps, type InfoTipVariant } from './InfoTip';
export { LiveMessage, type LiveMessageProps } from './LiveMessage';
export { FOCUSABLE_SELECTOR, ModalDialog, focusableIn, type ModalDialogProps } from './ModalDialog';
export { Combobox, comboboxMatches, type ComboboxMatches, type ComboboxOption, type ComboboxProps } from './Combobox';
export { confirmDiscard, LeaveGuard } from './leaveGuard';
export { focusElement, focusIsLost, useFocusPageHeading } from './pageFocus';
export { pageTitle, PRODUCT_TITLE, publicPageTitle, usePageTitle, usePublicPageTitle } from './pageTitle';
export { PAGE_BAR_HEIGHT, TOPBAR_HEIGHT, useStickyBarHeight, type StickyBarProperty } from './stickyBars';
export { PhaseNav, phaseState, type PhaseNavProps, type PhaseState, type PhaseStep } from './PhaseNav';
export { ProgressBar, progressMeasure, type ProgressBarProps, type ProgressMeasure, type ProgressTone } from './ProgressBar';
export { ToggleSwitch, type ToggleSwitchProps } from './ToggleSwitch';
export { ErrorBanner, useErrorBanner, type ErrorBannerProps } from './useErrorBanner';
export { SpacerRow, useRowWindow, WindowedList, type RowWindow, type RowWindowOptions } from './rowWindow';
export { confirmDiscardingUnsavedWork, useUnsavedWorkGuard } from './unsavedWork';
export { focusWhenShown, useFocusOnOpen } from './focusOnOpen';
