// The box editor offers rows of the one exemption catalogue as a box's legal reason;
// it reads only their id, label and citation.
import type { ExemptionOption as CatalogueRow } from '../../letters/exemptionCatalogue';

export type ExemptionOption = Pick<CatalogueRow, 'id' | 'label' | 'citation'>;
