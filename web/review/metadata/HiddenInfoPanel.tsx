import { InfoTip, StatusPill } from '../../kit';
import {
  GROUP_TITLES,
  type HiddenInfoAction,
  type HiddenInfoDecisions,
  type HiddenInfoField,
  type HiddenInfoGroup,
  type HiddenInfoSurface,
} from './hiddenInfo';
import './metadata.css';

export interface HiddenInfoPanelProps {
  surface: HiddenInfoSurface;
  decisions: HiddenInfoDecisions;
  onDecisionsChange: (decisions: HiddenInfoDecisions) => void;
  readOnly?: boolean;
}

/** The summary line under the card's title, e.g. "GPS / location present · 4 fields". */
export function hiddenInfoSummary(surface: HiddenInfoSurface): string {
  const count = surface.fields.length;
  return [surface.hasGps && 'GPS / location present', surface.hasHidden && 'hidden content present', `${count} ${count === 1 ? 'field' : 'fields'}`]
    .filter((part): part is string => typeof part === 'string')
    .join(' · ');
}

function groupsInOrder(fields: readonly HiddenInfoField[]): [HiddenInfoGroup, HiddenInfoField[]][] {
  const groups = new Map<HiddenInfoGroup, HiddenInfoField[]>();
  for (const field of fields) groups.set(field.group, [...(groups.get(field.group) ?? []), field]);
  return [...groups];
}

export function HiddenInfoPanel({ surface, decisions, onDecisionsChange, readOnly = false }: HiddenInfoPanelProps) {
  if (surface.fields.length === 0) {
    return <p className="hidden-info-none">No hidden info was found in this file. The blacked-out copy won&apos;t carry any hidden info either.</p>;
  }
  const decide = (id: string, action: HiddenInfoAction) => onDecisionsChange({ ...decisions, [id]: action });
  return (
    <details className="card hidden-info" open>
      <summary className="hidden-info-title">Hidden info in this file</summary>
      <div className="hidden-info-body">
        <p className="hidden-info-summary">
          <span>{hiddenInfoSummary(surface)}</span>
          <InfoTip label="About hidden info">
            Files can carry hidden info you can&apos;t see, like the author, edit history, comments, or where a photo was taken (GPS). We also remove hidden
            info like author and GPS when we make the blacked-out copy.
          </InfoTip>
          {surface.hasGps && <StatusPill state="over" size="sm" label="Location info" />}
          {surface.hasHidden && <StatusPill state="over" size="sm" label="Hidden content" />}
        </p>
        <p className="muted">Each item below is removed by default. Only keep an item if you mean to release it.</p>
        {groupsInOrder(surface.fields).map(([group, fields]) => (
          <section key={group} className="hidden-info-group" aria-labelledby={`hidden-info-${group}`}>
            <h3 id={`hidden-info-${group}`} className="hidden-info-group-title">
              {GROUP_TITLES[group]}
            </h3>
            <ul className="hidden-info-list">
              {fields.map((field) => (
                <FieldRow key={field.id} field={field} action={decisions[field.id] ?? 'strip'} readOnly={readOnly} onDecide={decide} />
              ))}
            </ul>
          </section>
        ))}
      </div>
    </details>
  );
}

interface FieldRowProps {
  field: HiddenInfoField;
  action: HiddenInfoAction;
  readOnly: boolean;
  onDecide: (id: string, action: HiddenInfoAction) => void;
}

function FieldRow({ field, action, readOnly, onDecide }: FieldRowProps) {
  const danger = field.risk === 'gps' || field.risk === 'hidden';
  return (
    <li className={danger ? 'hidden-info-row is-danger' : 'hidden-info-row'}>
      <span className="hidden-info-text">
        <strong>{field.label}</strong>
        {field.value !== undefined && `: ${field.value}`}
        {field.risk === 'gps' && ' (location)'}
        {field.risk === 'hidden' && ' (hidden)'}
      </span>
      {field.forcedStrip ? (
        <StatusPill state="ok" size="sm" label="Removed" />
      ) : (
        <label className="hidden-info-keep">
          <input
            type="checkbox"
            checked={action === 'keep'}
            disabled={readOnly}
            onChange={(e) => onDecide(field.id, e.currentTarget.checked ? 'keep' : 'strip')}
          />
          Keep {field.label}
        </label>
      )}
    </li>
  );
}
