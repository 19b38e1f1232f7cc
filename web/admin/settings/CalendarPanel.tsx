import { useEffect, useId, useMemo, useState } from 'react';
import { isValidTimeZone } from '../../deadlines/timeZones';
import { FormField, InfoTip } from '../../kit';
import { GroupPanelFrame, type GroupPanelProps } from './GroupPanel';
import {
  addClosureDay,
  ALL_TIME_ZONES,
  allTimeZones,
  closureDayList,
  localTimeText,
  removeClosureDay,
  TIME_ZONE_SHORTLIST,
  timeZoneChoice,
} from './settingsForms';

/** The present moment, refreshed while shown so the clock line stays current. */
function useNow(): Date {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const timer = setInterval(() => setNow(new Date()), 30_000);
    return () => clearInterval(timer);
  }, []);
  return now;
}

export function CalendarPanel({ admin, policy }: GroupPanelProps) {
  const [searching, setSearching] = useState(false);
  const [newDay, setNewDay] = useState('');
  const listId = useId();
  const zones = useMemo(allTimeZones, []);
  const now = useNow();
  const zone = policy.timezone;
  const choice = timeZoneChoice(zone, searching);
  const trimmed = zone.trim();
  const days = closureDayList(policy.closureDays);
  const set = (patch: Partial<typeof policy>) => admin.setPolicy({ ...policy, ...patch });
  return (
    <GroupPanelFrame admin={admin} group="calendar" heading="Calendar (deadline clock)">
      <div className="field">
        <label className="field-label" htmlFor={`${listId}-zone`}>
          Time zone
        </label>
        <select
          id={`${listId}-zone`}
          value={choice}
          onChange={(e) => {
            const value = e.currentTarget.value;
            if (value === ALL_TIME_ZONES) {
              setSearching(true);
              return;
            }
            setSearching(false);
            set({ timezone: value });
          }}
        >
          {choice === '' && <option value="">—</option>}
          {TIME_ZONE_SHORTLIST.map((z) => (
            <option key={z.zone} value={z.zone}>
              {z.label}
            </option>
          ))}
          <option value={ALL_TIME_ZONES}>All time zones…</option>
        </select>
      </div>
      {choice === ALL_TIME_ZONES && (
        <>
          <input
            type="text"
            list={listId}
            aria-label="Search all time zones"
            placeholder="Start typing a time zone (e.g. America/Detroit)"
            value={zone}
            onChange={(e) => set({ timezone: e.currentTarget.value })}
            onBlur={(e) => set({ timezone: e.currentTarget.value.trim() })}
          />
          <datalist id={listId}>
            {zones.map((z) => (
              <option key={z} value={z} />
            ))}
          </datalist>
        </>
      )}
      {trimmed === '' || isValidTimeZone(trimmed) ? (
        <p className="field-hint">Current local time there: {trimmed === '' ? '' : localTimeText(trimmed, now)}</p>
      ) : (
        <p className="form-error" role="alert">
          "{trimmed}" is not a recognized time zone. Pick one from the list so the deadline clock stays correct.
        </p>
      )}
      <div className="settings-grid">
        <FormField label="Office opens">
          <input type="time" value={policy.businessHoursOpen} onChange={(e) => set({ businessHoursOpen: e.currentTarget.value })} />
        </FormField>
        <FormField label="Office closes">
          <input type="time" value={policy.businessHoursClose} onChange={(e) => set({ businessHoursClose: e.currentTarget.value })} />
        </FormField>
      </div>
      <div className="field">
        <span className="field-label-row">
          <span className="field-label">Days the office is closed</span>
          <InfoTip label="About closure days">Holidays and other days your office is closed. The deadline clock skips these days, along with weekends.</InfoTip>
        </span>
        {days.length === 0 ? (
          <p className="muted">No closure days added yet.</p>
        ) : (
          <ul className="settings-chips">
            {days.map((day) => (
              <li className="settings-chip mono" key={day}>
                {day}
                <button
                  type="button"
                  className="settings-chip-remove"
                  aria-label={`Remove ${day}`}
                  onClick={() => set({ closureDays: removeClosureDay(policy.closureDays, day) })}
                >
                  ×
                </button>
              </li>
            ))}
          </ul>
        )}
        <div className="settings-row">
          <input type="date" aria-label="New closure day" value={newDay} onChange={(e) => setNewDay(e.currentTarget.value)} />
          <button
            type="button"
            className="btn btn-quiet btn-sm"
            disabled={newDay === ''}
            onClick={() => {
              set({ closureDays: addClosureDay(policy.closureDays, newDay) });
              setNewDay('');
            }}
          >
            Add day
          </button>
        </div>
      </div>
      <p className="field-hint">Closure days, office hours and time zone all feed the deadline clock.</p>
    </GroupPanelFrame>
  );
}
