// Every text of the public pages, in the portal's three languages. Simple English says the
// same in short, plain sentences in the second person; Spanish uses the formal "usted".
// Pages look texts up by key (`portalText`), never by writing them inline.

export const PORTAL_STRINGS = {
  'lang.label': 'Language',

  'portal.kicker': 'Public records request',
  'portal.intro.label': 'Welcome',
  'portal.deflection.label': 'Records we do not hold',
  'portal.beforeYouSubmit': 'Before you submit',
  'portal.legend': 'Your request',
  'portal.requiredKey': 'Fields marked * are required.',
  'portal.name.label': 'Your name',
  'portal.email.label': 'Your email',
  'portal.email.hint': '(so we can reach you)',
  'portal.type.label': 'I am a…',
  'portal.records.label': 'What records are you requesting?',
  'portal.records.placeholder': 'Describe the records as specifically as you can — dates, departments, subjects.',
  'portal.submit': 'Submit request',
  'portal.submitting': 'Submitting…',
  'portal.error.missingFields': 'Please enter your name and describe the records you want.',
  'portal.error.email': 'Please check your email address — it should look like name@example.org — or leave it empty.',
  'portal.error.captcha': 'Please complete the verification challenge.',
  'portal.error.submitFailed': 'We could not submit your request right now. Please check the verification challenge and try again.',
  'portal.unavailable.heading': 'This records-request portal is not available',
  'portal.unavailable.body':
    'We could not find a records-request portal for this web address. The link may be mistyped or out of date, or this portal may have been turned off. Please contact the agency directly to make your records request — do not rely on this page.',
  'portal.unavailable.loading': 'Loading the records-request portal…',
  'portal.custom.choose': 'Choose…',
  'portal.error.customMissing': 'Please fill in the required fields:',
  'portal.checkStatus': 'Already submitted? Check the status of a request',
  'portal.nav.label': 'Portal sections',
  'portal.nav.submit': 'Submit a Request',
  'portal.nav.status': 'Check Request Status',
  'portal.nav.library': 'Library',
  'portal.footer.label': 'Site information',
  'portal.footer.poweredBy': 'Powered by Ledgrove',
  'portal.footer.accessibility':
    'This records request portal is built to meet WCAG 2.1 AA accessibility standards. If you have trouble using any part of it, contact the records office for help.',
  'portal.footer.privacy': 'The information you provide is used only to process your records request.',
  'portal.contact.phone': 'Call the records office:',
  'portal.contact.email': 'Email the records office:',
  'portal.contact.website': 'Visit the records office website',
  'portal.contact.newTab': '(opens in a new tab)',

  'confirm.checkStatus': 'Check the status of this request',
  'confirm.heading': 'Request received',
  'confirm.body': 'Your records request has been submitted. Your confirmation number is:',
  'confirm.keep': 'Please keep this number for your records.',

  'reqtype.blank': 'Prefer not to say',
  'reqtype.citizen': 'Citizen',
  'reqtype.media': 'News media',
  'reqtype.attorney': 'Attorney',
  'reqtype.commercial': 'Commercial',
  'reqtype.other': 'Other',

  'status.kicker': 'Request status',
  'status.intro': 'Check the status of a records request you submitted.',
  'status.legend': 'Look up your request',
  'status.displayId.label': 'Confirmation number',
  'status.email.label': 'The email you used',
  'status.submit': 'Check status',
  'status.submitting': 'Looking up…',
  'status.error.missingFields': 'Please enter both your confirmation number and the email you used.',
  'status.error.lookupFailed': 'We could not look up your request right now. Please try again shortly.',
  'status.result.heading': 'Request',
  'status.result.statusTerm': 'Status',
  'status.result.initialDue': 'Initial response due',
  'status.result.substantiveDue': 'Substantive response due',
  'status.result.appealEnds': 'Last day to appeal',
  'status.result.datesNote':
    'Dates are the statutory deadlines for the agency to act; they are guidance, not a guarantee of the exact day a response will arrive.',
  'status.notFound.heading': 'We could not find that request',
  'status.notFound.body':
    'Nothing matched the confirmation number and email you entered. This usually just means there is a small typo — your request is most likely still on file. Here is what to check:',
  'status.notFound.checkEmail':
    'Open your confirmation email and copy the confirmation number from it exactly, including any letters and dashes (for example, REQ-2026-0001).',
  'status.notFound.exactMatch':
    'Enter the same email address you used when you filed the request, and make sure the confirmation number matches character for character.',
  'status.notFound.tryAgain': 'Then enter both again above and check the status once more.',
  'status.notFound.contactHeading': 'Still stuck?',
  'status.notFound.contactBody':
    "If you cannot find your confirmation email, or you filed without giving an email address, online lookup is not available for that request. Contact the records office that handles your request — they can look it up for you. Their phone number and email are on the confirmation message you received and on this agency's website.",
  'status.notFound.submit': 'Submit a new records request',
  'status.release.heading': 'Your records',
  'status.release.body': 'When the agency has finished and released records to you, you can download them here.',
  'status.release.button': 'Check for your records',
  'status.release.checking': 'Checking…',
  'status.release.ready.heading': 'Your records are ready',
  'status.release.ready.body':
    'The agency has released records for your request. Select each file to download it. These download links are valid for a few minutes — if one stops working, check for your records again to get fresh links.',
  'status.release.download': 'Download',
  'status.release.none':
    'There are no records available to download for this request yet. If the agency has told you records were released, double-check your confirmation number and email, or contact the agency directly.',
  'status.release.error': 'We could not prepare your records right now. Please try again shortly.',
  'status.release.correcting':
    'Some of the records released to you are being reviewed again after an appeal. The agency is preparing a corrected release — check for your records here again later.',

  'release.review.kicker': 'Your released records',
  'release.review.intro': 'The agency has released records in response to your public records request. Review and download them below.',
  'release.review.loading': 'Opening your records…',
  'release.review.unavailable':
    'This link is no longer available. Records links expire after a set time, and a link can be turned off by the agency. If you still need these records, contact the agency that released them.',
  'release.review.noLink': 'This page needs the link the agency emailed you. Please open the link from that email again.',
  'release.external.label': 'External link',
  'release.external.note': 'Opens a record kept in another system, in a new tab. It is a link the agency provided, not a file downloaded from here.',

  'library.kicker': 'Public reading room',
  'library.intro': 'Records this agency has already released in response to public records requests are published here for anyone to read and download.',
  'library.loading': 'Loading the reading room…',
  'library.heading': 'Released records',
  'library.empty.heading': 'No released records are published yet',
  'library.empty.body':
    'This agency has not published any released records to the reading room yet. Check back later, or submit a records request of your own.',
  'library.error': 'We could not load the reading room right now. Please try again shortly.',
  'library.item.released': 'Released',
  'library.item.files': 'Files',
  'library.item.noFiles': 'The files for this release are not available to download right now.',

  'reqstatus.intake': 'Received — being reviewed',
  'reqstatus.routed': 'In progress — assigned to the departments concerned',
  'reqstatus.assembling': 'In progress — gathering responsive records',
  'reqstatus.responded': 'Responded — the agency has issued its response',
  'reqstatus.closed': 'Closed',
  'reqstatus.withdrawn': 'Withdrawn',
  'reqstatus.deflected': 'Closed — these records are not held by this agency',
  'reqstatus.unknown': 'In progress',
} as const;

export type PortalTextKey = keyof typeof PORTAL_STRINGS;

// The translated tables leave out the unavailable page and the reading room; those show in English.
type TranslatedKey = Exclude<PortalTextKey, `portal.unavailable.${string}` | `library.${string}`>;
export type PortalTextTable = Readonly<Partial<Record<PortalTextKey, string>>>;

const SIMPLE_ENGLISH: Readonly<Record<TranslatedKey, string>> = {
  'lang.label': 'Language',

  'portal.kicker': 'Ask for public records',
  'portal.intro.label': 'Welcome',
  'portal.deflection.label': 'Records we do not keep',
  'portal.beforeYouSubmit': 'Before you send',
  'portal.legend': 'Your request',
  'portal.requiredKey': 'You must fill in the boxes marked *.',
  'portal.name.label': 'Your name',
  'portal.email.label': 'Your email',
  'portal.email.hint': '(so we can write to you)',
  'portal.type.label': 'Who are you?',
  'portal.records.label': 'What records do you want?',
  'portal.records.placeholder': 'Tell us what you want. Give dates, offices and topics if you can.',
  'portal.submit': 'Send',
  'portal.submitting': 'Sending…',
  'portal.error.missingFields': 'Please type your name and tell us what records you want.',
  'portal.error.email': 'Your email does not look right. It should look like name@example.org. You can also leave it empty.',
  'portal.error.captcha': 'Please finish the check that shows you are a person.',
  'portal.error.submitFailed': 'We could not send your request just now. Please do the check again and try once more.',
  'portal.custom.choose': 'Pick one…',
  'portal.error.customMissing': 'Please fill in these boxes:',
  'portal.checkStatus': 'Sent a request already? Check on it here',
  'portal.nav.label': 'Portal pages',
  'portal.nav.submit': 'Send a request',
  'portal.nav.status': 'Check on a request',
  'portal.nav.library': 'Library',
  'portal.footer.label': 'About this page',
  'portal.footer.poweredBy': 'Powered by Ledgrove',
  'portal.footer.accessibility':
    'This page is made to work for everyone, including people who use screen readers or a keyboard. If any part is hard to use, ask the records office for help.',
  'portal.footer.privacy': 'We use what you type here only to handle your records request.',
  'portal.contact.phone': 'Call the records office:',
  'portal.contact.email': 'Email the records office:',
  'portal.contact.website': 'Go to the records office website',
  'portal.contact.newTab': '(opens in a new tab)',

  'confirm.checkStatus': 'Check on this request',
  'confirm.heading': 'We got your request',
  'confirm.body': 'We got your request. Your confirmation number is:',
  'confirm.keep': 'Please keep this number. You need it to check on your request.',

  'reqtype.blank': 'I would rather not say',
  'reqtype.citizen': 'A member of the public',
  'reqtype.media': 'News reporter',
  'reqtype.attorney': 'A lawyer',
  'reqtype.commercial': 'A business',
  'reqtype.other': 'Something else',

  'status.kicker': 'Check on a request',
  'status.intro': 'See how your records request is going.',
  'status.legend': 'Find your request',
  'status.displayId.label': 'Confirmation number',
  'status.email.label': 'The email you gave us',
  'status.submit': 'Check',
  'status.submitting': 'Looking…',
  'status.error.missingFields': 'Please type your confirmation number and the email you gave us.',
  'status.error.lookupFailed': 'We could not find your request just now. Please try again soon.',
  'status.result.heading': 'Request',
  'status.result.statusTerm': 'Where it is',
  'status.result.initialDue': 'First answer due',
  'status.result.substantiveDue': 'Full answer due',
  'status.result.appealEnds': 'Last day to appeal',
  'status.result.datesNote': 'These are the last days the law gives the office to act. Your answer may come on a different day.',
  'status.notFound.heading': 'We could not find that request',
  'status.notFound.body':
    'Nothing matched the number and email you typed. Most of the time this is a small typing mistake. Your request is most likely still here. Check these things:',
  'status.notFound.checkEmail':
    'Open the email we sent you. Copy the confirmation number from it exactly, with all letters and dashes (for example, REQ-2026-0001).',
  'status.notFound.exactMatch':
    'Use the same email you gave when you sent the request. Make sure every letter and number of the confirmation number is the same.',
  'status.notFound.tryAgain': 'Then type both again above and check once more.',
  'status.notFound.contactHeading': 'Still need help?',
  'status.notFound.contactBody':
    'If you cannot find the email we sent, or you did not give an email, you cannot check online. Call or write to the records office. They can look it up for you. Their phone number and email are in the message you got and on the office website.',
  'status.notFound.submit': 'Send a new request',
  'status.release.heading': 'Your records',
  'status.release.body': 'When the office is done and sends you records, you can get them here.',
  'status.release.button': 'Look for your records',
  'status.release.checking': 'Looking…',
  'status.release.ready.heading': 'Your records are ready',
  'status.release.ready.body':
    'The office sent records for your request. Pick each file to get it. The links work for only a few minutes. If one stops working, look for your records again to get new links.',
  'status.release.download': 'Get the file',
  'status.release.none': 'There are no records for you to get yet. If the office told you it sent records, check your number and email, or contact the office.',
  'status.release.error': 'We could not get your records ready just now. Please try again soon.',
  'status.release.correcting':
    'We are looking at some of your records again after an appeal. The office is getting a new, corrected set ready for you. Look for your records here again later.',

  'release.review.kicker': 'Your records',
  'release.review.intro': 'The office sent you records for your request. Look at them and get them below.',
  'release.review.loading': 'Opening your records…',
  'release.review.unavailable':
    'This link does not work any more. Links stop working after a while, and the office can turn a link off. If you still need these records, contact the office that sent them.',
  'release.review.noLink': 'This page needs the link the office emailed you. Please open the link in that email again.',
  'release.external.label': 'Link to another site',
  'release.external.note': 'Opens a record kept in another system, in a new tab. The office gave this link. It is not a file you get from here.',

  'reqstatus.intake': 'We got it — we are looking at it',
  'reqstatus.routed': 'Being worked on — sent to the right office',
  'reqstatus.assembling': 'Being worked on — finding your records',
  'reqstatus.responded': 'Answered — the office has replied',
  'reqstatus.closed': 'Done',
  'reqstatus.withdrawn': 'Stopped',
  'reqstatus.deflected': 'Done — this office does not keep these records',
  'reqstatus.unknown': 'Being worked on',
};

const SPANISH: Readonly<Record<TranslatedKey, string>> = {
  'lang.label': 'Idioma',

  'portal.kicker': 'Solicitud de registros públicos',
  'portal.intro.label': 'Bienvenida',
  'portal.deflection.label': 'Registros que no mantenemos',
  'portal.beforeYouSubmit': 'Antes de enviar',
  'portal.legend': 'Su solicitud',
  'portal.requiredKey': 'Los campos marcados con * son obligatorios.',
  'portal.name.label': 'Su nombre',
  'portal.email.label': 'Su correo electrónico',
  'portal.email.hint': '(para poder comunicarnos con usted)',
  'portal.type.label': 'Soy…',
  'portal.records.label': '¿Qué registros solicita?',
  'portal.records.placeholder': 'Describa los registros con el mayor detalle posible: fechas, departamentos, temas.',
  'portal.submit': 'Enviar solicitud',
  'portal.submitting': 'Enviando…',
  'portal.error.missingFields': 'Escriba su nombre y describa los registros que desea.',
  'portal.error.email': 'Revise su correo electrónico: debe tener la forma nombre@ejemplo.org, o déjelo en blanco.',
  'portal.error.captcha': 'Complete la prueba de verificación.',
  'portal.error.submitFailed': 'No pudimos enviar su solicitud en este momento. Revise la prueba de verificación e inténtelo de nuevo.',
  'portal.custom.choose': 'Elija…',
  'portal.error.customMissing': 'Complete los campos obligatorios:',
  'portal.checkStatus': '¿Ya la envió? Consulte el estado de una solicitud',
  'portal.nav.label': 'Secciones del portal',
  'portal.nav.submit': 'Enviar una solicitud',
  'portal.nav.status': 'Consultar el estado de una solicitud',
  'portal.nav.library': 'Biblioteca',
  'portal.footer.label': 'Información del sitio',
  'portal.footer.poweredBy': 'Funciona con Ledgrove',
  'portal.footer.accessibility':
    'Este portal de solicitudes de registros está diseñado para cumplir con las normas de accesibilidad WCAG 2.1 AA. Si tiene dificultades para usar alguna parte, comuníquese con la oficina de registros para obtener ayuda.',
  'portal.footer.privacy': 'La información que proporciona se usa únicamente para tramitar su solicitud de registros.',
  'portal.contact.phone': 'Llame a la oficina de registros:',
  'portal.contact.email': 'Escriba a la oficina de registros:',
  'portal.contact.website': 'Visite el sitio web de la oficina de registros',
  'portal.contact.newTab': '(se abre en una pestaña nueva)',

  'confirm.checkStatus': 'Consultar el estado de esta solicitud',
  'confirm.heading': 'Solicitud recibida',
  'confirm.body': 'Su solicitud de registros fue enviada. Su número de confirmación es:',
  'confirm.keep': 'Conserve este número para sus archivos.',

  'reqtype.blank': 'Prefiero no decirlo',
  'reqtype.citizen': 'Ciudadano',
  'reqtype.media': 'Medios de comunicación',
  'reqtype.attorney': 'Abogado',
  'reqtype.commercial': 'Comercial',
  'reqtype.other': 'Otro',

  'status.kicker': 'Estado de la solicitud',
  'status.intro': 'Consulte el estado de una solicitud de registros que haya enviado.',
  'status.legend': 'Busque su solicitud',
  'status.displayId.label': 'Número de confirmación',
  'status.email.label': 'El correo electrónico que usó',
  'status.submit': 'Consultar estado',
  'status.submitting': 'Buscando…',
  'status.error.missingFields': 'Escriba su número de confirmación y el correo electrónico que usó.',
  'status.error.lookupFailed': 'No pudimos buscar su solicitud en este momento. Inténtelo de nuevo en unos minutos.',
  'status.result.heading': 'Solicitud',
  'status.result.statusTerm': 'Estado',
  'status.result.initialDue': 'Fecha límite de la respuesta inicial',
  'status.result.substantiveDue': 'Fecha límite de la respuesta de fondo',
  'status.result.appealEnds': 'Fin del plazo de apelación',
  'status.result.datesNote':
    'Las fechas son los plazos legales que tiene la agencia para actuar; son una guía, no una garantía del día exacto en que recibirá la respuesta.',
  'status.notFound.heading': 'No encontramos esa solicitud',
  'status.notFound.body':
    'Nada coincidió con el número de confirmación y el correo electrónico que escribió. Por lo general se trata de un pequeño error de escritura: lo más probable es que su solicitud siga registrada. Revise lo siguiente:',
  'status.notFound.checkEmail':
    'Abra su correo de confirmación y copie el número de confirmación exactamente, con todas las letras y guiones (por ejemplo, REQ-2026-0001).',
  'status.notFound.exactMatch':
    'Escriba el mismo correo electrónico que usó al presentar la solicitud y asegúrese de que el número de confirmación coincida carácter por carácter.',
  'status.notFound.tryAgain': 'Luego escriba ambos datos de nuevo arriba y vuelva a consultar el estado.',
  'status.notFound.contactHeading': '¿Sigue sin encontrarla?',
  'status.notFound.contactBody':
    'Si no encuentra su correo de confirmación, o presentó la solicitud sin dar un correo electrónico, la consulta en línea no está disponible para esa solicitud. Comuníquese con la oficina de registros que tramita su solicitud: ellos pueden buscarla por usted. Su teléfono y correo electrónico aparecen en el mensaje de confirmación que recibió y en el sitio web de esta agencia.',
  'status.notFound.submit': 'Enviar una nueva solicitud de registros',
  'status.release.heading': 'Sus registros',
  'status.release.body': 'Cuando la agencia termine y le entregue registros, podrá descargarlos aquí.',
  'status.release.button': 'Buscar sus registros',
  'status.release.checking': 'Buscando…',
  'status.release.ready.heading': 'Sus registros están listos',
  'status.release.ready.body':
    'La agencia entregó registros para su solicitud. Seleccione cada archivo para descargarlo. Estos enlaces de descarga son válidos por unos minutos; si uno deja de funcionar, vuelva a buscar sus registros para obtener enlaces nuevos.',
  'status.release.download': 'Descargar',
  'status.release.none':
    'Todavía no hay registros disponibles para descargar de esta solicitud. Si la agencia le informó que entregó registros, revise su número de confirmación y su correo electrónico, o comuníquese directamente con la agencia.',
  'status.release.error': 'No pudimos preparar sus registros en este momento. Inténtelo de nuevo en unos minutos.',
  'status.release.correcting':
    'Algunos de los registros que se le entregaron se están revisando de nuevo tras una apelación. La agencia está preparando una entrega corregida; vuelva a buscar sus registros aquí más adelante.',

  'release.review.kicker': 'Sus registros entregados',
  'release.review.intro': 'La agencia entregó registros en respuesta a su solicitud de registros públicos. Revíselos y descárguelos a continuación.',
  'release.review.loading': 'Abriendo sus registros…',
  'release.review.unavailable':
    'Este enlace ya no está disponible. Los enlaces a registros vencen después de cierto tiempo y la agencia puede desactivarlos. Si todavía necesita estos registros, comuníquese con la agencia que los entregó.',
  'release.review.noLink': 'Esta página necesita el enlace que la agencia le envió por correo electrónico. Vuelva a abrir el enlace desde ese correo.',
  'release.external.label': 'Enlace externo',
  'release.external.note':
    'Abre, en una pestaña nueva, un registro guardado en otro sistema. Es un enlace que proporcionó la agencia, no un archivo que se descarga desde aquí.',

  'reqstatus.intake': 'Recibida — en revisión',
  'reqstatus.routed': 'En proceso — asignada al departamento correspondiente',
  'reqstatus.assembling': 'En proceso — reuniendo los registros solicitados',
  'reqstatus.responded': 'Respondida — la agencia ha emitido su respuesta',
  'reqstatus.closed': 'Cerrada',
  'reqstatus.withdrawn': 'Retirada',
  'reqstatus.deflected': 'Cerrada — esta agencia no mantiene estos registros',
  'reqstatus.unknown': 'En revisión',
};

export const PORTAL_LOCALES = [
  { code: 'en', name: 'English', lang: 'en' },
  { code: 'en-simple', name: 'Simple English', lang: 'en' },
  { code: 'es', name: 'Español', lang: 'es' },
] as const;

export type PortalLocale = (typeof PORTAL_LOCALES)[number]['code'];

export const PORTAL_TRANSLATIONS: Readonly<Record<PortalLocale, PortalTextTable>> = {
  en: PORTAL_STRINGS,
  'en-simple': SIMPLE_ENGLISH,
  es: SPANISH,
};

/** Where the visitor's own choice of language is kept between visits. */
export const PORTAL_LOCALE_KEY = 'ledgrove.portal.locale';

export function isPortalLocale(value: unknown): value is PortalLocale {
  return PORTAL_LOCALES.some((l) => l.code === value);
}

/** The document language attribute of a locale. */
export function portalDocumentLang(locale: PortalLocale): string {
  return PORTAL_LOCALES.find((l) => l.code === locale)?.lang ?? 'en';
}

/**
 * The language to mark on what the agency wrote (its statements, its own form fields) when
 * the page is in another language: that text stays as the agency wrote it, in English.
 */
export function agencyTextLang(locale: PortalLocale): 'en' | undefined {
  return portalDocumentLang(locale) === 'en' ? undefined : 'en';
}

/**
 * The language to mark on a text of ours that the locale's table leaves to English (the
 * reading room's, the unavailable page's), when the page is in another language.
 */
export function portalTextLang(locale: PortalLocale, key: PortalTextKey): 'en' | undefined {
  const own = PORTAL_TRANSLATIONS[locale]?.[key];
  return own !== undefined && own !== '' ? undefined : agencyTextLang(locale);
}

/** The text in the locale, else in English, else the key itself. */
export function portalText(locale: PortalLocale, key: PortalTextKey | (string & {})): string {
  const own = PORTAL_TRANSLATIONS[locale]?.[key as PortalTextKey];
  if (typeof own === 'string' && own !== '') return own;
  const english = (PORTAL_STRINGS as Readonly<Record<string, string>>)[key];
  return typeof english === 'string' && english !== '' ? english : key;
}

/**
 * The locale a page opens in: `?lang=` when it names one of the three, else the stored
 * choice, else the first English or Spanish browser language, else English.
 */
export function choosePortalLocale(search: string, stored: string | null | undefined, browserLanguages: readonly string[]): PortalLocale {
  const asked = new URLSearchParams(search).get('lang');
  if (isPortalLocale(asked)) return asked;
  if (isPortalLocale(stored)) return stored;
  for (const language of browserLanguages) {
    const primary = language.toLowerCase().split('-')[0];
    if (primary === 'es') return 'es';
    if (primary === 'en') return 'en';
  }
  return 'en';
}
