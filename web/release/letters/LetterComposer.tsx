// The letter composer: letter type, subject, the template's fill-in fields, the
// exemptions to cite, and the finished text. Its state belongs to the screen using it.
import { useState } from 'react';
import type { LetterKind } from '../../data/models.generated';
import { Banner, FormField, InfoTip } from '../../kit';
import {
  COMPOSER_KIND_LABELS,
  composerPreview,
  composerProblem,
  fieldLabel,
  fillInFields,
  needsExemptions,
  NO_TEMPLATE_TEXT,
  previewText,
  type KnownValues,
  type LetterComposerState,
} from '../../letters/composer';
import { andList } from '../../kit/labels';
import type { ExemptionOption } from '../../letters/exemptionCatalogue';
import type { Letterhead } from '../../letters/letterhead';
import { isLetterPackDraft, LETTER_KINDS, letterTemplateFor, NY_FOIL_LETTER_PACK } from '../../letters/letterPack';
import './letters.css';

export interface LetterComposerProps {
  state: LetterComposerState;
  onChange: (change: Partial<LetterComposerState>) => void;
  letterhead: Letterhead;
  exemptionOptions: readonly ExemptionOption[];
  disabled?: boolean;
  idPrefix?: string;
  /** Each recipient's own request fills the pack's request fields, so they are not asked for. */
  perRequest?: boolean;
  /** What the desk already knows (the request's own values, the signing officer): not asked for. */
  known?: KnownValues;
}

export function LetterComposer({
  state,
  onChange,
  letterhead,
  exemptionOptions,
  disabled = false,
  idPrefix = 'lc',
  perRequest = false,
  known = {},
}: LetterComposerProps) {
  const [changed, setChanged] = useState(false);
  const template = letterTemplateFor(state.templateKind);
  const preview = composerPreview({ template, letterhead, state, exemptionOptions, known });
  const problem = composerProblem({ template, state, perRequest, known });
  const change = (c: Partial<LetterComposerState>) => {
    setChanged(true);
    onChange(c);
  };
  const fields = template === undefined ? [] : fillInFields(template, perRequest, known);
  const citable = exemptionOptions.filter((o) => o.paragraphRef !== undefined && o.paragraphRef !== '');

  return (
    <div className="letter-composer stack">
      {isLetterPackDraft() && (
        <Banner tone="info" title="Draft wording" live={false}>
          These letter templates are drafts pending legal review. Read every word before sending.
        </Banner>
      )}
      <FormField label="Letter type">
        <select id={`${idPrefix}-kind`} value={state.templateKind} disabled={disabled} onChange={(e) => change({ templateKind: e.target.value as LetterKind })}>
          {LETTER_KINDS.map((k) => (
            <option key={k} value={k}>
              {COMPOSER_KIND_LABELS[k]}
            </option>
          ))}
        </select>
      </FormField>
      <FormField label="Subject">
        <input
          id={`${idPrefix}-subject`}
          type="text"
          value={state.subject}
          placeholder="The subject line for this letter"
          disabled={disabled}
          onChange={(e) => change({ subject: e.target.value })}
        />
      </FormField>
      {fields.length > 0 && (
        <fieldset className="letter-group" disabled={disabled}>
          <legend>
            Fill-in fields{' '}
            <InfoTip label="What fill-in fields are">
              These are the values this letter type needs. They merge into the template wording — your agency name and address come from your letterhead, and
              the request's own details and your name are filled in for you.
            </InfoTip>
          </legend>
          <div className="letter-fields">
            {fields.map((f) => (
              <FormField key={f} label={fieldLabel(f)}>
                <input
                  id={`${idPrefix}-mf-${f}`}
                  type="text"
                  value={state.values[f] ?? ''}
                  onChange={(e) => change({ values: { ...state.values, [f]: e.target.value } })}
                />
              </FormField>
            ))}
          </div>
        </fieldset>
      )}
      {template !== undefined && needsExemptions(template) && (
        <fieldset className="letter-group" disabled={disabled}>
          <legend>
            Exemptions to cite{' '}
            <InfoTip label="Why this letter needs an exemption">
              A denial or partial release must cite the FOIL exemption that supports it. The matching paragraph is merged into the letter.
            </InfoTip>
          </legend>
          {citable.length === 0 ? (
            <p className="muted">No exemptions with letter wording are available. Add one in your exemption settings.</p>
          ) : (
            <ul className="letter-exemptions">
              {citable.map((o) => {
                const ref = o.paragraphRef ?? '';
                const ticked = state.exemptionRefs.includes(ref);
                return (
                  <li key={o.id}>
                    <label>
                      <input
                        type="checkbox"
                        checked={ticked}
                        onChange={() => change({ exemptionRefs: ticked ? state.exemptionRefs.filter((r) => r !== ref) : [...state.exemptionRefs, ref] })}
                      />{' '}
                      {o.citation} — {o.label}
                    </label>
                  </li>
                );
              })}
            </ul>
          )}
        </fieldset>
      )}
      <div className="letter-preview">
        <p className="field-label" id={`${idPrefix}-preview-label`}>
          Preview
        </p>
        {preview === undefined ? (
          <p className="muted">{NO_TEMPLATE_TEXT}</p>
        ) : (
          <pre className="letter-preview-text" aria-labelledby={`${idPrefix}-preview-label`} tabIndex={0}>
            {previewText(preview.body, perRequest)}
          </pre>
        )}
        {perRequest && preview !== undefined && (
          <p className="muted">
            Each request’s own {andList(NY_FOIL_LETTER_PACK.requestFields.map((f) => fieldLabel(f).toLowerCase()))} go where the preview shows{' '}
            {andList(NY_FOIL_LETTER_PACK.requestFields.map((f) => `{{${f}}}`))}.
          </p>
        )}
      </div>
      {changed && problem !== undefined && (
        <p className="form-error" role="status">
          {problem}
        </p>
      )}
    </div>
  );
}
