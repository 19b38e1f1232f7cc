// The packet's font files, shipped as assets of their own and read only when a packet is built.
import boldUrl from './fonts/DejaVuSans-Bold.ttf?url';
import regularUrl from './fonts/DejaVuSans.ttf?url';

export { boldUrl, regularUrl };
