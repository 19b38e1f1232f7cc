// A text field with a list of choices that narrows as one types: the picker for lists too
// long for a plain select (thousands of requests), of which only the first matches are drawn.
import { useEffect, useId, useMemo, useRef, useState, type KeyboardEvent } from 'react';

export interface ComboboxOption {
  value: string;
  label: string;
}

export interface ComboboxProps {
  /** The field's accessible name (also the list's). */
  label: string;
  options: readonly ComboboxOption[];
  /** The chosen option's value; the field shows its label while nobody is typing. */
  value: string;
  onChange: (value: string) => void;
  /** The field's id, for a visible label outside it. */
  id?: string;
  placeholder?: string;
  disabled?: boolean;
  /** The most options drawn at once; the rest are reached by typing. */
  shown?: number;
  className?: string;
}

export interface ComboboxMatches {
  options: readonly ComboboxOption[];
  /** How many options match in all, drawn or not. */
  total: number;
}

/**
 * The options whose label holds the text (any case, surrounding blanks ignored), the first
 * `shown` of them in list order; every option when the text is empty.
 */
export function comboboxMatches(options: readonly ComboboxOption[], lowered: readonly string[], text: string, shown: number): ComboboxMatches {
  const needle = text.trim().toLowerCase();
  if (needle === '') return { options: options.slice(0, shown), total: options.length };
  const out: ComboboxOption[] = [];
  let total = 0;
  for (let i = 0; i < options.length; i++) {
    if (!(lowered[i] ?? '').includes(needle)) continue;
    total += 1;
    const option = options[i];
    if (out.length < shown && option !== undefined) out.push(option);
  }
  return { options: out, total };
}

function matchNote(drawn: number, total: number): string {
  if (total === 0) return 'No matches';
  if (drawn < total) return `Showing the first ${drawn.toLocaleString('en-US')} of ${total.toLocaleString('en-US')} — type to narrow`;
  return total === 1 ? '1 match' : `${total.toLocaleString('en-US')} matches`;
}

/**
 * An editable combobox with a list popup: typing narrows the list and marks its first
 * match, the arrow keys move the mark, Enter or a click chooses, Escape or leaving the field
 * closes the list and puts the chosen label back. Nothing changes until a choice is made.
 */
export function Combobox({ label, options, value, onChange, id, placeholder, disabled = false, shown = 50, className }: ComboboxProps) {
  const ownId = useId();
  const inputId = id ?? `${ownId}-input`;
  const listId = `${ownId}-list`;
  const [open, setOpen] = useState(false);
  // the typed text; undefined while the field shows the chosen label
  const [typed, setTyped] = useState<string | undefined>();
  const [active, setActive] = useState(-1);
  const listRef = useRef<HTMLUListElement>(null);

  const lowered = useMemo(() => options.map((o) => o.label.toLowerCase()), [options]);
  const chosen = options.find((o) => o.value === value);
  const matches = useMemo(() => comboboxMatches(options, lowered, typed ?? '', shown), [options, lowered, typed, shown]);
  const drawn = matches.options;
  const activeOption = open ? drawn[active] : undefined;
  const optionId = (i: number) => `${ownId}-opt-${i}`;

  useEffect(() => {
    if (!open || active < 0) return;
    listRef.current?.querySelector<HTMLElement>(`[data-index="${active}"]`)?.scrollIntoView?.({ block: 'nearest' });
  }, [open, active]);

  const close = () => {
    setOpen(false);
    setTyped(undefined);
    setActive(-1);
  };
  const choose = (option: ComboboxOption) => {
    close();
    if (option.value !== value) onChange(option.value);
  };
  const openAt = (at: number) => {
    setOpen(true);
    setActive(at);
  };
  const chosenIndex = () => (typed === undefined ? drawn.findIndex((o) => o.value === value) : -1);

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    const last = drawn.length - 1;
    switch (e.key) {
      case 'ArrowDown':
        e.preventDefault();
        if (e.altKey) setOpen(true);
        else if (!open) openAt(Math.max(0, chosenIndex()));
        else setActive((a) => (a >= last ? 0 : a + 1));
        break;
      case 'ArrowUp':
        e.preventDefault();
        if (!open) openAt(chosenIndex() >= 0 ? chosenIndex() : last);
        else setActive((a) => (a <= 0 ? last : a - 1));
        break;
      case 'Enter':
        // a choice made here is not also the form's submission
        if (open) {
          e.preventDefault();
          if (activeOption !== undefined) choose(activeOption);
        }
        break;
      case 'Escape':
        if (open || typed !== undefined) {
          e.preventDefault();
          close();
        }
        break;
      default:
        break;
    }
  };

  return (
    <span className={`combobox${className ? ` ${className}` : ''}`}>
      <input
        id={inputId}
        type="text"
        role="combobox"
        className="combobox-input"
        aria-label={label}
        aria-autocomplete="list"
        aria-expanded={open}
        aria-controls={listId}
        aria-activedescendant={activeOption === undefined ? undefined : optionId(active)}
        autoComplete="off"
        spellCheck={false}
        placeholder={placeholder}
        disabled={disabled}
        value={typed ?? chosen?.label ?? ''}
        onChange={(e) => {
          const text = e.target.value;
          setTyped(text);
          setOpen(true);
          // the first match is marked, so Enter takes it
          setActive(text.trim() === '' ? -1 : 0);
        }}
        onKeyDown={onKeyDown}
        onClick={() => {
          if (!open) openAt(chosenIndex());
        }}
        onBlur={close}
      />
      <span className="combobox-pop" hidden={!open}>
        <ul
          ref={listRef}
          id={listId}
          role="listbox"
          aria-label={label}
          className="combobox-list"
          // a click on the list keeps the field focused, so the choice lands before it closes
          onMouseDown={(e) => e.preventDefault()}
        >
          {open &&
            drawn.map((o, i) => (
              <li
                key={o.value}
                id={optionId(i)}
                data-index={i}
                role="option"
                aria-selected={o.value === value}
                className={`combobox-option${i === active ? ' is-active' : ''}`}
                onClick={() => choose(o)}
              >
                {o.label}
              </li>
            ))}
        </ul>
        {open && <span className="combobox-note">{matchNote(drawn.length, matches.total)}</span>}
      </span>
      <span className="sr-only" aria-live="polite">
        {open && typed !== undefined ? matchNote(drawn.length, matches.total) : ''}
      </span>
    </span>
  );
}
