import { IMAGE_EXTENSIONS } from '../../letters/letterhead';

const ACCEPT = Object.keys(IMAGE_EXTENSIONS).join(',');

/** A picker for one branding image; emptied after each choice so the same file can be chosen again. */
export function ImageFileInput({ label, onFile }: { label: string; onFile: (file: File) => void }) {
  return (
    <input
      type="file"
      accept={ACCEPT}
      aria-label={label}
      onChange={(e) => {
        const file = e.currentTarget.files?.[0];
        e.currentTarget.value = '';
        if (file !== undefined) onFile(file);
      }}
    />
  );
}
