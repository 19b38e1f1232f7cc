// The black-out dialog of a file's kind, as the cards waiting for black-out open it.
import { useState } from 'react';
import type { ExemptionOption } from '../boxEditor/exemptionOption';
import type { RedactionKind } from '../reviewQueue';
import { ExternalRedactionDialog } from './ExternalRedactionDialog';
import { EmailRedactionDialog, ImageRedactionDialog, OfficeRedactionDialog, PdfRedactionDialog } from './RedactionDialogs';

export interface BlackOutTarget {
  id: string;
  name: string;
  contentType?: string | null;
}

export interface BlackOutDialogProps {
  kind: RedactionKind;
  file: BlackOutTarget;
  exemptionOptions: readonly ExemptionOption[];
  onClose: () => void;
  onSaved: () => void;
}

export function BlackOutDialog({ kind, file, exemptionOptions, onClose, onSaved }: BlackOutDialogProps) {
  // a picture that cannot be read here is blacked out in another program instead
  const [elsewhere, setElsewhere] = useState(false);
  const common = { fileId: file.id, fileName: file.name, exemptionOptions, onClose, onSaved };
  switch (elsewhere ? 'external' : kind) {
    case 'pdf':
      return <PdfRedactionDialog {...common} />;
    case 'image':
      return <ImageRedactionDialog {...common} onUseAnotherProgram={() => setElsewhere(true)} />;
    case 'email':
      return <EmailRedactionDialog {...common} />;
    case 'office':
      return <OfficeRedactionDialog {...common} />;
    case 'external':
      return <ExternalRedactionDialog fileId={file.id} fileName={file.name} contentType={file.contentType} onClose={onClose} onSaved={onSaved} />;
    case 'video':
      // a video is only released or withheld; its card offers no black-out
      return null;
  }
}
