import decodeRanges from '../../decode-ranges.mjs';

export default decodeRanges('wZAAm4AiHCw-DAwgBA');
